#!/usr/bin/python3
"""Writes a sweep of PDF417 symbols at fine modules, for the scorer.

Each symbol is encoded by the zint CLI (one pixel a module), then drawn at a
module size of 1.2 to 2.2 px by area sampling (4 x 4 sub-pixels a pixel, so a
module edge between pixels gives a mixed gray as a camera's would), turned by
0 to 5 degrees, with or without blur and sensor noise, on paper with a quiet
zone of two modules and a wide margin. The symbols vary in data columns (2 to
10), error-correction level (2 to 5) and text length.

Categories: OUT/pdf417-m<module x10>-<condition>/<n>.png with <n>.txt, where
condition is `clean` (upright, sharp), `turned` (1-5 degrees, sharp) or
`camera` (0-5 degrees, blur of 0.35-0.6 px, noise of 3 gray levels).

Usage: pdf417_module_sweep.py OUT [--per N] [--seed S]
Needs the zint CLI, numpy, scipy and PIL.
"""
import argparse, os, random, subprocess, tempfile

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter, map_coordinates

MODULES = (1.2, 1.4, 1.6, 1.8, 2.0, 2.2)
CONDITIONS = ("clean", "turned", "camera")
WORDS = "Fine PDF417 modules 0123456789 read, text & numbers; "


def encode(text, columns, level):
    """The symbol as a boolean module matrix (True = dark), rows as drawn by zint."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-b", "55", "--scale=0.5", "--notext", "--whitesp=0",
                        "--vwhitesp=0", "--cols=%d" % columns, "--secure=%d" % level,
                        "-o", path, "-d", text], check=True, capture_output=True)
        img = np.array(Image.open(path).convert("L")) < 128
    rows = np.flatnonzero(img.any(axis=1))
    cols = np.flatnonzero(img.any(axis=0))
    return img[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


def draw(sym, module, degrees, rng, blur, noise):
    """Area-sampled gray image of `sym` at `module` px, turned by `degrees`."""
    quiet, margin = 2, int(rng.uniform(16, 40))
    h, w = sym.shape
    padded = np.zeros((h + 2 * quiet, w + 2 * quiet), bool)
    padded[quiet:quiet + h, quiet:quiet + w] = sym
    ph, pw = padded.shape
    a = np.deg2rad(degrees)
    c, s = np.cos(a), np.sin(a)
    # Bounding box of the turned symbol, in pixels.
    corners = np.array([[0, 0], [pw, 0], [pw, ph], [0, ph]], float) * module
    rx = corners[:, 0] * c - corners[:, 1] * s
    ry = corners[:, 0] * s + corners[:, 1] * c
    out_w = int(np.ceil(rx.max() - rx.min())) + 2 * margin
    out_h = int(np.ceil(ry.max() - ry.min())) + 2 * margin
    sub = 4
    ys, xs = np.mgrid[0:out_h * sub, 0:out_w * sub]
    px = (xs + 0.5) / sub - margin + rx.min()
    py = (ys + 0.5) / sub - margin + ry.min()
    # Back into module coordinates.
    mx = (px * c + py * s) / module
    my = (-px * s + py * c) / module
    ix, iy = np.floor(mx).astype(int), np.floor(my).astype(int)
    inside = (ix >= 0) & (iy >= 0) & (ix < pw) & (iy < ph)
    dark = np.zeros(ix.shape, bool)
    dark[inside] = padded[iy[inside], ix[inside]]
    cover = dark.reshape(out_h, sub, out_w, sub).mean(axis=(1, 3))
    paper, ink = rng.uniform(200, 235), rng.uniform(25, 60)
    gray = paper - cover * (paper - ink)
    if blur:
        gray = gaussian_filter(gray, blur)
    if noise:
        gray = gray + np.asarray(rng.normal(0, noise, gray.shape))
    return np.clip(np.round(gray), 0, 255).astype(np.uint8)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("--per", type=int, default=12, help="symbols per category")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    for module in MODULES:
        for condition in CONDITIONS:
            cat = "pdf417-m%d-%s" % (round(module * 10), condition)
            rng = random.Random("%d-%s" % (args.seed, cat))
            nrng = np.random.default_rng(rng.randrange(1 << 30))
            d = os.path.join(args.out, cat)
            os.makedirs(d, exist_ok=True)
            for n in range(args.per):
                columns = 2 + n % 9
                level = rng.randint(2, 5)
                length = rng.randint(10, 40 + 12 * columns)
                start = rng.randrange(len(WORDS))
                text = ((WORDS * 20)[start:start + length]).strip() or "PDF417"
                degrees = {"clean": 0.0, "turned": rng.uniform(1, 5),
                           "camera": rng.uniform(0, 5)}[condition]
                if rng.random() < 0.5:
                    degrees = -degrees
                blur = rng.uniform(0.35, 0.6) if condition == "camera" else 0
                noise = 3 if condition == "camera" else 0
                gray = draw(encode(text, columns, level), module, degrees, nrng, blur, noise)
                Image.fromarray(gray).save(os.path.join(d, "%02d.png" % n))
                with open(os.path.join(d, "%02d.txt" % n), "w") as f:
                    f.write(text)


if __name__ == "__main__":
    main()
