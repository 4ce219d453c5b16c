"""How often the float detector gives thin symbols their right class, on
generator scenes: for every symbol whose sides are RATIO or more times apart,
the best class score over the anchors that overlap its box by 0.2 or more
must be of the symbol's class and reach the client's threshold. Counted
apart for two-dimensional symbols (rectangular Data Matrix) and
one-dimensional ones, whose features the class heads must tell apart.

Run:
  /usr/bin/python3 tools/train/thin_classes.py WEIGHTS.pt... [--data DIR | --shards SHARD.npz...] \
      [--scenes 160] [--ratio 8] [--threshold -0.6]
"""
import argparse

import numpy as np
import torch

import anchors as anchor_table
from data import box_iou, load_shard
from model import flatten_outputs, from_state

D = "/work/data/det"
SHARD_SETS = ["rectstrips13", "rect10", "frames12", "strips6"]
NEAR_IOU = 0.2


def side_ratio(corners):
    side = np.linalg.norm(corners - np.roll(corners, -1, 1), axis=-1)
    a, b = side[:, 0::2].mean(1), side[:, 1::2].mean(1)
    return np.maximum(a, b) / np.maximum(np.minimum(a, b), 1.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("weights", nargs="+")
    ap.add_argument("--data", default=D, help="the directory holding the sets' first shards")
    ap.add_argument("--shards", nargs="+", help="default: the first shard of each set of the data")
    ap.add_argument("--scenes", type=int, default=160, help="scenes read from each shard")
    ap.add_argument("--ratio", type=float, default=8.0)
    ap.add_argument("--threshold", type=float, default=-0.6,
                    help="the float class logit from which the exported model reports a detection")
    args = ap.parse_args()
    shards = args.shards or ["%s/%s/shard_00000.npz" % (args.data, s) for s in SHARD_SETS]
    torch.set_num_threads(2)
    models = [from_state(torch.load(w, map_location="cpu")).eval() for w in args.weights]
    right = np.zeros((len(models), 2), int)
    total = np.zeros(2, int)
    for shard in shards:
        images, labels = load_shard(shard)
        for image, label in list(zip(images, labels))[:args.scenes]:
            if len(label) == 0:
                continue
            corners = label[:, 1:].reshape(-1, 4, 2)
            thin = np.flatnonzero(side_ratio(corners) >= args.ratio)
            if len(thin) == 0:
                continue
            anc = anchor_table.anchors(*image.shape)
            boxes = np.stack([anc[:, 0] - anc[:, 2] / 2, anc[:, 1] - anc[:, 3] / 2,
                              anc[:, 0] + anc[:, 2] / 2, anc[:, 1] + anc[:, 3] / 2], 1)
            iou = box_iou(boxes, np.concatenate([corners.min(1), corners.max(1)], 1))
            x = torch.from_numpy(image.astype(np.float32))[None, None]
            scores = []
            for model in models:
                with torch.no_grad():
                    scores.append(flatten_outputs(model(x))[1][0, :, 1:].numpy())
            for j in thin:
                near = iou[:, j] >= NEAR_IOU
                if not near.any():
                    continue
                cls = int(label[j, 0])  # 1 two-dimensional, 2 one-dimensional
                total[cls - 1] += 1
                for m, s in enumerate(scores):
                    best = s[near].max(0)
                    right[m, cls - 1] += int(best.argmax() == cls - 1 and best.max() >= args.threshold)
    for w, (two, one) in zip(args.weights, right):
        print("%s: thin two-dimensional %d / %d, thin one-dimensional %d / %d"
              % (w, two, total[0], one, total[1]))


if __name__ == "__main__":
    main()
