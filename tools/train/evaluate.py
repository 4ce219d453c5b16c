"""Scores a detector on held-out generator shards.

Reports the share of symbols found (a detection of the right class whose four
sorted keypoints each lie within 10 % of the symbol's size from the matching
corner; size = the longer of the symbol's mean side lengths) and the false
detections per barcode-free scene, after the client's decoding and suppression.

Run:
  /usr/bin/python3 tools/train/evaluate.py --weights models/detector_checkpoint.pt
  /usr/bin/python3 tools/train/evaluate.py --tflite models/barcode_detector.tflite
"""
import argparse
import glob
import os
import sys

import numpy as np

import anchors as anchor_table
import postprocess
from data import load_shard

TOLERANCE = 0.1


def symbol_size(corners):
    w = (np.linalg.norm(corners[0] - corners[1]) + np.linalg.norm(corners[2] - corners[3])) / 2
    h = (np.linalg.norm(corners[1] - corners[2]) + np.linalg.norm(corners[3] - corners[0])) / 2
    return max(w, h)


def corner_error(kps, corners):
    """Largest corner distance under the best cyclic alignment (either direction)."""
    best = np.inf
    for seq in (corners, corners[::-1]):
        for s in range(4):
            d = np.linalg.norm(kps - np.roll(seq, -s, axis=0), axis=1).max()
            best = min(best, d)
    return best


def match(dets, labels):
    """Returns (per-symbol found-with-class flags, found any class, unmatched detections)."""
    used = set()
    found, found_any = [], 0
    for lab in labels:
        corners = lab[1:].reshape(4, 2)
        tol = TOLERANCE * symbol_size(corners)
        best, best_err = None, np.inf
        for i, d in enumerate(dets):
            if i in used:
                continue
            err = corner_error(d["keypoints"], corners)
            if err < best_err:
                best, best_err = i, err
        if best is not None and best_err <= tol:
            used.add(best)
            found_any += 1
            found.append(dets[best]["type"] + 1 == int(lab[0]))
        else:
            found.append(False)
    return found, found_any, len(dets) - len(used)


class TorchRunner:
    def __init__(self, weights, threads=1):
        import torch
        from model import flatten_outputs, from_state
        torch.set_num_threads(threads)
        self.torch, self.flatten = torch, flatten_outputs
        state = torch.load(weights, map_location="cpu")
        if state.get("qat"):
            # Quantisation-aware checkpoint: simulated uint8 arithmetic.
            from quant import QuantGraph
            self.model = QuantGraph.from_state(state)
        else:
            self.model = from_state(state)
        self.model.eval()

    def __call__(self, image):
        with self.torch.no_grad():
            x = self.torch.from_numpy(image[None, None].astype(np.float32))
            codes, logits = self.flatten(self.model(x))
        return codes[0].numpy(), logits[0].numpy()


def evaluate(runner, shard_dirs, limit=None):
    """With a limit, takes an equal share of scenes from every shard (all input shapes)."""
    totals = {"symbols": 0, "found": 0, "found_any": 0, "neg_scenes": 0, "neg_false": 0,
              "pos_false": 0, "pos_scenes": 0}
    by_size = {}
    paths = [p for d in shard_dirs for p in sorted(glob.glob(os.path.join(d, "shard_*.npz")))]
    per_shard = -(-limit // len(paths)) if limit and paths else None
    for path in paths:
        images, labels = load_shard(path)
        anc = anchor_table.anchors(*images.shape[1:])
        for img, lab in list(zip(images, labels))[:per_shard]:
            codes, logits = runner(img)
            dets = postprocess.detect(codes, logits, anc)
            found, found_any, false = match(dets, lab)
            if len(lab) == 0:
                totals["neg_scenes"] += 1; totals["neg_false"] += false
            else:
                totals["pos_scenes"] += 1; totals["pos_false"] += false
            totals["symbols"] += len(lab); totals["found"] += sum(found); totals["found_any"] += found_any
            for l, f in zip(lab, found):
                size = symbol_size(l[1:].reshape(4, 2))
                bucket = "<24" if size < 24 else "24-48" if size < 48 else "48-96" if size < 96 else ">=96"
                b = by_size.setdefault(bucket, [0, 0])
                b[0] += 1; b[1] += int(f)
    return totals, by_size


def report(totals, by_size):
    s = max(totals["symbols"], 1)
    print("symbols %d  found %.2f%%  (any class %.2f%%)" % (
        totals["symbols"], 100 * totals["found"] / s, 100 * totals["found_any"] / s))
    print("false detections per barcode-free scene %.3f (%d scenes); unmatched per scene with codes %.3f" % (
        totals["neg_false"] / max(totals["neg_scenes"], 1), totals["neg_scenes"],
        totals["pos_false"] / max(totals["pos_scenes"], 1)))
    for k in ("<24", "24-48", "48-96", ">=96"):
        if k in by_size:
            n, f = by_size[k]
            print("  size %-6s %5d symbols  found %.2f%%" % (k, n, 100 * f / max(n, 1)))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--weights", help="PyTorch checkpoint (float, or quantisation-aware from --qat)")
    ap.add_argument("--tflite", help="exported model, run through the exporter's numpy reference")
    ap.add_argument("--data", nargs="+", default=["/work/data/det/heldout2", "/work/data/det/heldout2_neg"])
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    if args.weights:
        runner = TorchRunner(args.weights, args.threads)
    else:
        from quantized_runner import TfliteRunner
        runner = TfliteRunner(args.tflite)
    totals, by_size = evaluate(runner, args.data, args.limit or None)
    report(totals, by_size)


if __name__ == "__main__":
    main()
