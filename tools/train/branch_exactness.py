"""Checks that a detector grafted with `graft_classes.py --keep-projection`
gives the base file's class outputs bit for bit wherever its class branch
rounds to zero, and counts the cells the branch does change.

Run:
  /usr/bin/python3 tools/train/branch_exactness.py BASE.tflite GRAFTED.tflite SHARD_DIR... [--images N]

The class projection of such a file holds the base's bytes, scale, zero
point and bias; a branch channel at uint8 zero adds nothing to the
projection's accumulator, so on a cell where every branch channel is zero
the class outputs must equal the base's. Any difference there is a fault of
the graft. Over the cells where the branch is active the report says how
many change at all, and how many of them hold a detection of the base
(probability 0.5 or more at the exported scores, as the client thresholds).
"""
import argparse
import glob
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from modelkit import quant as mq, reader, reference  # noqa: E402

from data import load_shard  # noqa: E402


def branch_outputs(graph):
    """The grafted graph with each head's branch activations as extra outputs."""
    by_name = {op.outputs[0].name: op.outputs[0] for op in graph.ops}
    k = 0
    while "class%d_branch" % k in by_name:
        graph.outputs.append(by_name["class%d_branch" % k])
        k += 1
    if not k:
        raise SystemExit("the grafted file has no class branch")
    return k


def compare(base, grafted, heads, image):
    x = [image[None, :, :, None].astype(np.uint8)]
    base_out = reference.run(base, x)
    out = reference.run(grafted, x)
    # cells with the branch at zero, of them changed, active cells changed, of them detections
    counts = np.zeros(4, np.int64)
    cells = 0
    for k in range(heads):
        t = base.outputs[2 * k + 1]
        before, after = base_out[2 * k + 1][0], out[2 * k + 1][0]
        active = out[len(base.outputs) + k][0].max(axis=-1) > 0
        changed = (before != after).any(axis=-1)
        logits = mq.dequantize(before, t.scale, t.zero_point).reshape(before.shape[:2] + (-1, 3))
        detection = (logits[..., 1:] >= 0).any(axis=(-1, -2))
        counts += [(~active).sum(), (changed & ~active).sum(), (changed & active).sum(),
                   (changed & active & detection).sum()]
        cells += active.size
    return counts, cells


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("base")
    ap.add_argument("grafted")
    ap.add_argument("shards", nargs="+")
    ap.add_argument("--images", type=int, default=40, help="scenes taken from each directory's first shard")
    args = ap.parse_args()
    base, grafted = reader.load(args.base), reader.load(args.grafted)
    heads = branch_outputs(grafted)
    totals, cells = np.zeros(4, np.int64), 0
    for d in args.shards:
        images, _ = load_shard(sorted(glob.glob(os.path.join(d, "shard_*.npz")))[0])
        for image in images[:args.images]:
            counts, n = compare(base, grafted, heads, image)
            totals += counts
            cells += n
    quiet, quiet_changed, active_changed, detections = totals.tolist()
    print("cells %d: branch at zero on %d (%.1f %%), of them changed %d; branch active on %d, "
          "of them changed %d (%d holding a base detection)" % (
              cells, quiet, 100.0 * quiet / max(cells, 1), quiet_changed, cells - quiet,
              active_changed, detections))
    if quiet_changed:
        raise SystemExit("cells with the branch at zero changed: the graft is not exact")


if __name__ == "__main__":
    main()
