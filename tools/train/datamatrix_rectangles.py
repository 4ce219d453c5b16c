#!/usr/bin/python3
"""Renders every rectangular Data Matrix size zint makes as a corpus directory.

Each size (the six rectangles 8x18 to 16x48 and the eighteen extended ones,
8x48 to 26x64) becomes a category `datamatrix-RxC` of images at several
module sizes and turns, either bare (the symbol with its quiet zone and a
light margin, as a cropped photo) or placed in a 1920x1080 frame. The
directory is laid out as `detector_corpus` reads it, so that its per-category
counts are how often the detector classes each size two-dimensional:

    datamatrix_rectangles.py OUT_DIR [--frames] [--modules 2 4 8] [--turns 0 90 20]
    build-rel/bench/detector_corpus OUT_DIR --model MODEL.tflite
"""
import argparse
import os
import subprocess
import tempfile

import numpy as np
from PIL import Image

# zint --vers of each rectangular size (rows x columns); 31 and up need --dmre.
RECTANGLES = {
    25: (8, 18), 26: (8, 32), 27: (12, 26), 28: (12, 36), 29: (16, 36), 30: (16, 48),
    31: (8, 48), 32: (8, 64), 33: (8, 80), 34: (8, 96), 35: (8, 120), 36: (8, 144),
    37: (12, 64), 38: (12, 88), 39: (16, 64), 40: (20, 36), 41: (20, 44), 42: (20, 64),
    43: (22, 48), 44: (24, 48), 45: (24, 64), 46: (26, 40), 47: (26, 48), 48: (26, 64),
}


def render(version, module, tmp):
    """The symbol at `module` pixels per module, dark on light, uint8."""
    path = os.path.join(tmp, "dm.png")
    options = ["--vers=%d" % version] + (["--dmre"] if version > 30 else [])
    # Two digits fit every size; zint pads the rest of the capacity.
    subprocess.run(["zint", "-b", "71", "-d", "12", "--filetype=png", "-o", path,
                    "--scale=%g" % (module / 2.0)] + options, check=True,
                   stdout=subprocess.DEVNULL)
    return np.asarray(Image.open(path).convert("L"))


def with_quiet_zone(symbol, module, modules=2):
    pad = modules * module
    return np.pad(symbol, pad, constant_values=255)


def turned(image, degrees, fill):
    if degrees % 360 == 0:
        return image
    return np.asarray(Image.fromarray(image).rotate(degrees, resample=Image.BILINEAR,
                                                    expand=True, fillcolor=fill))


def bare(symbol, rng):
    """A cropped photo of the symbol: a light margin of 10-40 % of its longer side."""
    margin = int(max(symbol.shape) * rng.uniform(0.1, 0.4))
    return np.pad(symbol, margin, constant_values=235)


def in_frame(symbol, rng):
    """The symbol on a label somewhere in a mid-gray, slightly noisy 1920x1080 frame."""
    frame = np.clip(rng.normal(120, 12, (1080, 1920)), 0, 255).astype(np.uint8)
    h, w = symbol.shape
    y = rng.integers(0, 1080 - h + 1)
    x = rng.integers(0, 1920 - w + 1)
    frame[y:y + h, x:x + w] = symbol
    return frame


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("--frames", action="store_true", help="place each symbol in a 1920x1080 frame")
    ap.add_argument("--modules", type=int, nargs="+", default=[2, 4, 8],
                    help="module sizes in pixels")
    ap.add_argument("--turns", type=float, nargs="+", default=[0, 90, 20], help="turns in degrees")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        for version, (rows, cols) in RECTANGLES.items():
            category = os.path.join(args.out, "datamatrix-%dx%d" % (rows, cols))
            os.makedirs(category, exist_ok=True)
            for module in args.modules:
                symbol = with_quiet_zone(render(version, module, tmp), module)
                for turn in args.turns:
                    image = turned(symbol, turn, 255)
                    if args.frames and (image.shape[0] > 1080 or image.shape[1] > 1920):
                        continue  # a turn that does not fit the frame
                    image = in_frame(image, rng) if args.frames else bare(image, rng)
                    name = "m%d_t%g.png" % (module, turn)
                    Image.fromarray(image).save(os.path.join(category, name))


if __name__ == "__main__":
    main()
