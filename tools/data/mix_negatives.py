"""Copies scene shards with a share of their scenes replaced by barcode-free ones.

A shard made only of barcode-free scenes gives batches without a positive
anchor, and the class loss of such a batch is divided by one positive, so
each of those batches pulls every score down far harder than a batch of
ordinary scenes. Spread over shards that hold symbols, the same
barcode-free surfaces teach what is not a barcode at the weight of any
other scene.

Each output shard is an input shard with COUNT scenes, chosen at random,
replaced by scenes drawn in turn from the barcode-free shards: taken as
they are when the shapes agree, transposed when that makes them agree,
otherwise resized (bilinear) to the shard's shape. Output shards keep the
input's file name, so a mix directory can link them like the originals;
existing outputs are skipped, so an interrupted run resumes.

    /usr/bin/python3 mix_negatives.py OUT --shards DIR... --negatives DIR... --count 32 --seed 30
"""
import argparse
import glob
import os
import zlib

import numpy as np
from PIL import Image


def load(path):
    with np.load(path) as d:
        return d["images"], d["counts"], d["labels"]


def fit(image, shape):
    if image.shape == shape:
        return image
    if image.T.shape == shape:
        return np.ascontiguousarray(image.T)
    return np.asarray(Image.fromarray(image).resize((shape[1], shape[0]), Image.BILINEAR))


def negative_scenes(dirs, rng):
    """Endless barcode-free scenes, every shard's in a shuffled order."""
    paths = sorted(p for d in dirs for p in glob.glob(os.path.join(d, "shard_*.npz")))
    if not paths:
        raise SystemExit("no barcode-free shards found")
    while True:
        for path in rng.permutation(paths):
            images, counts, _ = load(path)
            for i in rng.permutation(len(images)):
                if counts[i] == 0:
                    yield images[i]


def mix(images, counts, labels, replace, negatives):
    offsets = np.concatenate([[0], np.cumsum(counts)])
    keep_labels = [labels[offsets[i]:offsets[i + 1]] for i in range(len(counts))]
    images = images.copy()
    counts = counts.copy()
    for i in replace:
        images[i] = fit(next(negatives), images.shape[1:])
        counts[i] = 0
        keep_labels[i] = labels[:0]
    return images, counts, np.concatenate(keep_labels).astype(labels.dtype)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--shards", nargs="+", required=True, help="directories of shards with symbols")
    ap.add_argument("--negatives", nargs="+", required=True, help="directories of barcode-free shards")
    ap.add_argument("--count", type=int, default=32, help="scenes replaced per shard")
    ap.add_argument("--seed", type=int, default=30)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    negatives = negative_scenes(args.negatives, np.random.default_rng(args.seed))
    for d in args.shards:
        for path in sorted(glob.glob(os.path.join(d, "shard_*.npz"))):
            # The scenes replaced in a shard depend only on the seed and its
            # name, and the barcode-free scenes come in one fixed order.
            name = f"{os.path.basename(os.path.normpath(d))}_{os.path.basename(path)}"
            target = os.path.join(args.out, name)
            images, counts, labels = load(path)
            rng = np.random.default_rng([args.seed, zlib.crc32(name.encode())])
            replace = rng.choice(len(images), size=min(args.count, len(images)), replace=False)
            mixed = mix(images, counts, labels, replace, negatives)
            if os.path.exists(target):
                continue
            tmp = target + ".tmp.npz"
            np.savez(tmp, images=mixed[0], counts=mixed[1], labels=mixed[2])
            os.replace(tmp, target)
            print("wrote", target, flush=True)


if __name__ == "__main__":
    main()
