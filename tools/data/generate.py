"""Writes detector scenes to disk as shards, in parallel processes.

Run: /usr/bin/python3 generate.py OUT_DIR --scenes N [--workers K] [--seed S]
       [--symbols POOL.npz ...] [--backgrounds backgrounds.npz] [--negative-only]
       [--strips | --frames [--symbol-long LO HI] [--picture-long LO HI] [--thin-linear P]]
       [--texture-share P] [--fill-frame P] [--thin-crops]
Each shard NAME.npz holds `images` [n, h, w] uint8 (one detector input shape
per shard), `counts` [n] and `labels` [sum(counts), 9] = class, x0, y0, .., x3, y3.
Existing shards are kept, so an interrupted run resumes where it stopped.
"""
import argparse
import multiprocessing as mp
import os

import numpy as np

import camera_frame
import scene
import symbols
from gray_resize import detector_input_size

SHARD = 256


def _sizes(args):
    return camera_frame.FRAME_SIZES if args.frames else scene.source_sizes(args.strips)


def _load_pools(paths):
    """The symbols of all pools, in one list."""
    syms, classes, names = [], [], []
    for path in paths:
        s, c, n = symbols.load(path)
        syms += s; classes += c; names += n
    return syms, classes, names


def _shapes(sizes):
    shapes = {}
    for size, p in sizes:
        shape = detector_input_size(*size)[:2]
        shapes[shape] = shapes.get(shape, 0) + p
    return shapes


def worker(args, worker_id, shard_ids):
    syms, classes, names = _load_pools(args.symbols)
    bank = np.load(args.backgrounds)
    backgrounds = [bank[k] for k in bank.files]
    for shard in shard_ids:
        path = os.path.join(args.out, "shard_%05d.npz" % shard)
        if os.path.exists(path):
            continue
        maker = scene.SceneMaker(syms, classes, names, backgrounds, seed=args.seed * 100003 + shard)
        maker.texture_share = args.texture_share
        maker.fill_frame = args.fill_frame
        sizes = _sizes(args)
        shapes = _shapes(sizes)
        keys = sorted(shapes)
        probs = np.array([shapes[k] for k in keys]); probs /= probs.sum()
        out_shape = keys[maker.rng.choice(len(keys), p=probs)]
        images, counts, labels = [], [], []
        for _ in range(SHARD):
            negative = True if args.negative_only else None
            size = maker.pick_source_size(sizes, out_shape)
            if args.frames:
                negative = maker.chance(0.1) if negative is None else negative
                img, lab = camera_frame.make_frame(maker, size, negative, args.symbol_long,
                                                   args.picture_long, args.thin_linear)
            elif args.thin_crops:
                img, lab = maker.make_thin_crop(size)
            else:
                img, lab = maker.make(negative=negative, source_size=size, strip=args.strips)
            images.append(img); counts.append(len(lab)); labels.append(lab)
        tmp = path + ".tmp.npz"
        np.savez(tmp, images=np.stack(images), counts=np.array(counts, np.int32),
                 labels=np.concatenate(labels) if labels else np.zeros((0, 9), np.float32))
        os.replace(tmp, path)
        print("worker %d wrote %s" % (worker_id, path), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--scenes", type=int, required=True)
    ap.add_argument("--workers", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--symbols", nargs="+", default=["/work/data/det/symbols.npz"],
                    help="symbol pools, drawn from as one")
    ap.add_argument("--backgrounds", default="/work/data/det/backgrounds.npz")
    ap.add_argument("--negative-only", action="store_true")
    ap.add_argument("--strips", action="store_true",
                    help="only strip frames, each a close-up of one (mostly linear) symbol")
    ap.add_argument("--frames", action="store_true",
                    help="only camera frames with small symbols and pictures of labelled things")
    ap.add_argument("--symbol-long", type=float, nargs=2, default=camera_frame.SYMBOL_LONG,
                    metavar=("LO", "HI"),
                    help="frames: long side of a symbol placed on the scene, in input pixels")
    ap.add_argument("--picture-long", type=float, nargs=2, default=camera_frame.PICTURE_LONG,
                    metavar=("LO", "HI"), help="frames: long side of a picture, in input pixels")
    ap.add_argument("--thin-linear", type=float, default=camera_frame.THIN_LINEAR,
                    help="frames: share of linear symbols drawn long and thin")
    ap.add_argument("--texture-share", type=float, default=0.0,
                    help="share of backgrounds that are textured surfaces (hard negatives)")
    ap.add_argument("--fill-frame", type=float, default=0.0,
                    help="share of scenes with symbols that are one two-dimensional symbol filling "
                         "the frame edge to edge or cut by its edges")
    ap.add_argument("--thin-crops", action="store_true",
                    help="only photos cropped around one thin symbol turned by any angle: a Data "
                         "Matrix rectangle or a linear symbol with short bars")
    args = ap.parse_args()
    if args.thin_crops and (args.strips or args.frames or args.fill_frame or args.negative_only):
        raise SystemExit("--thin-crops makes scenes of its own")
    if args.fill_frame and (args.strips or args.frames):
        raise SystemExit("--fill-frame is for ordinary scenes")
    os.makedirs(args.out, exist_ok=True)
    shards = list(range((args.scenes + SHARD - 1) // SHARD))
    procs = [mp.Process(target=worker, args=(args, w, shards[w::args.workers])) for w in range(args.workers)]
    for p in procs:
        p.start()
    for p in procs:
        p.join()


if __name__ == "__main__":
    main()
