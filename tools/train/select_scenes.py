"""Keeps the generator scenes on which a float detector classes a large
two-dimensional symbol one-dimensional, as shards a training mix can link.

A scene is kept when one of its two-dimensional symbols covers at least
--min-cover of the image both ways and, after the client's decoding and
suppression at the export's threshold, a one-dimensional detection lies on
it and no two-dimensional one does (quadrilateral overlap --overlap or
more). That is how the detector sees a dense symbol filling the image at
under two input pixels a module: one whole-image one-dimensional symbol.
Such scenes are rare among scenes of the same kind (about one in fifty of
`fill47`'s), so adding the whole set to a mix mostly adds scenes the
detector classes right already.

Batches are drawn from one shard (one input shape), in whole batches, so
the kept scenes are written one shard per input shape, each repeated up to
--fill-to scenes (the loader's mirrors, transposition and inversion vary
the copies).

Run:
  /usr/bin/python3 tools/train/select_scenes.py WEIGHTS.pt OUT_DIR SHARD_DIR_OR_FILE... \
      [--min-cover 0.5] [--overlap 0.3] [--threshold -0.6] [--fill-to 64]
"""
import argparse
import glob
import math
import os

import numpy as np
import torch

import anchors as anchor_table
import postprocess
from data import load_shard
from model import flatten_outputs, from_state

TWO_DIMENSIONAL = 1


def sigmoid(x):
    return 1.0 / (1.0 + math.exp(-x))


def seen_one_dimensional(dets, corners, overlap):
    """True when a one-dimensional detection and no two-dimensional one
    lies on the symbol with these four corners."""
    quad = postprocess.sort_keypoints(corners.astype(np.float32))
    on = [d["type"] for d in dets if postprocess.quad_iou(d["keypoints"], quad) >= overlap]
    return postprocess.ONE_D in on and postprocess.TWO_D not in on


def kept(model, image, label, args):
    h, w = image.shape
    pts = label[label[:, 0] == TWO_DIMENSIONAL, 1:].reshape(-1, 4, 2)
    extent = pts.max(1) - pts.min(1)
    large = pts[(extent[:, 0] >= args.min_cover * w) & (extent[:, 1] >= args.min_cover * h)]
    if len(large) == 0:
        return False
    with torch.no_grad():
        codes, logits = flatten_outputs(model(torch.from_numpy(image.astype(np.float32))[None, None]))
    dets = postprocess.detect(codes[0].numpy(), logits[0].numpy(), anchor_table.anchors(h, w),
                              score_threshold=sigmoid(args.threshold))
    return any(seen_one_dimensional(dets, corners, args.overlap) for corners in large)


def shard_paths(names):
    """The shard files named, and those in the directories named (a
    generator's unfinished `.tmp.npz` left out)."""
    paths = []
    for name in names:
        found = sorted(glob.glob(os.path.join(name, "shard_*.npz"))) if os.path.isdir(name) else [name]
        paths += [p for p in found if not p.endswith(".tmp.npz")]
    return paths


def write(out, shape_index, images, labels, fill_to):
    order = [i % len(images) for i in range(max(fill_to, len(images)))]
    path = os.path.join(out, "shard_%05d.npz" % shape_index)
    tmp = path + ".tmp.npz"
    np.savez(tmp, images=np.stack([images[i] for i in order]),
             counts=np.array([len(labels[i]) for i in order], np.int32),
             labels=np.concatenate([labels[i] for i in order]).astype(np.float32))
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("weights")
    ap.add_argument("out")
    ap.add_argument("shards", nargs="+", help="shard files, or directories of shards")
    ap.add_argument("--min-cover", type=float, default=0.5,
                    help="share of the image's width and height the symbol's extent covers")
    ap.add_argument("--overlap", type=float, default=0.3,
                    help="quadrilateral overlap from which a detection lies on the symbol")
    ap.add_argument("--threshold", type=float, default=-0.6,
                    help="the float class logit from which the exported model reports a detection")
    ap.add_argument("--fill-to", type=int, default=64,
                    help="scenes per written shard at least (kept scenes repeated)")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    model = from_state(torch.load(args.weights, map_location="cpu")).eval()
    by_shape = {}
    scanned = 0
    for path in shard_paths(args.shards):
        images, labels = load_shard(path)
        for image, label in zip(images, labels):
            scanned += 1
            if len(label) and kept(model, image, label, args):
                group = by_shape.setdefault(image.shape, ([], []))
                group[0].append(image); group[1].append(label)
    os.makedirs(args.out, exist_ok=True)
    for n, shape in enumerate(sorted(by_shape)):
        images, labels = by_shape[shape]
        write(args.out, n, images, labels, args.fill_to)
        print("%dx%d: %d scenes" % (shape[1], shape[0], len(images)))
    print("kept %d of %d scenes" % (sum(len(g[0]) for g in by_shape.values()), scanned))


if __name__ == "__main__":
    main()
