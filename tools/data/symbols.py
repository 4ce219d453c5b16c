"""Builds a pool of barcode module matrices rendered by the zint CLI.

Each symbol is stored as a boolean matrix (True = dark module) cropped to its
dark extent, so the matrix corners are the symbol corners used as labels.
Run: /usr/bin/python3 symbols.py OUT.npz [--per-format N] [--seed S]
       [--dense-share P [--dense-chars LO HI]] [--rectangle-share P [--rectangle-min-ratio R]]
"""
import argparse
import math
import os
import random
import string
import subprocess
import tempfile

import numpy as np
from PIL import Image

TWO_D = 1
ONE_D = 2

ALNUM = string.ascii_uppercase + string.digits
TEXT = string.ascii_letters + string.digits + " -./:+$%"


def _digits(rng, n):
    return "".join(rng.choice(string.digits) for _ in range(n))


def _text(rng, lo, hi, alphabet=TEXT):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))


def _url(rng):
    return "https://" + _text(rng, 4, 12, string.ascii_lowercase) + ".example/" + _text(rng, 0, 60, string.ascii_letters + string.digits)


# Data Matrix rectangle versions (zint --vers) and a text length each surely holds.
RECTANGLE_CAPACITY = {25: 4, 26: 8, 27: 16, 28: 24, 29: 32, 30: 64, 31: 16, 32: 24, 33: 32, 34: 32,
                      35: 48, 36: 64, 37: 32, 38: 64, 39: 64, 40: 64, 41: 64, 42: 64, 43: 64,
                      44: 64, 45: 64, 46: 64, 47: 64, 48: 64}
# Their sizes in modules (rows, columns).
RECTANGLE_SIZE = {25: (8, 18), 26: (8, 32), 27: (12, 26), 28: (12, 36), 29: (16, 36), 30: (16, 48),
                  31: (8, 48), 32: (8, 64), 33: (8, 80), 34: (8, 96), 35: (8, 120), 36: (8, 144),
                  37: (12, 64), 38: (12, 88), 39: (16, 64), 40: (20, 36), 41: (20, 44), 42: (20, 64),
                  43: (22, 48), 44: (24, 48), 45: (24, 64), 46: (26, 40), 47: (26, 48), 48: (26, 64)}


# Characters of a dense payload (log-uniform): the large, fine-moduled sizes.
DENSE_CHARS = (200, 1200)


def _dense_payload(rng, chars=DENSE_CHARS):
    """Hundreds of characters: the large, fine-moduled sizes of the two-dimensional formats."""
    length = int(round(math.exp(rng.uniform(math.log(chars[0]), math.log(chars[1])))))
    return "".join(rng.choice(TEXT) for _ in range(length))


def _datamatrix_rectangle(rng, min_ratio=0.0):
    """A rectangle of any size whose sides are min_ratio or more times apart, the thin
    extended ones included, with a payload it holds."""
    version = rng.choice([v for v in sorted(RECTANGLE_CAPACITY)
                          if RECTANGLE_SIZE[v][1] >= min_ratio * RECTANGLE_SIZE[v][0]])
    options = ["--vers=%d" % version] + (["--dmre"] if version > 30 else [])
    return _text(rng, 1, RECTANGLE_CAPACITY[version]), options


def _datamatrix_shape(rng):
    """Mostly square symbols; some rectangles, down to the long thin extended ones."""
    u = rng.random()
    if u < 0.65:
        return []
    if u < 0.85:
        return ["--vers=%d" % rng.randint(25, 30)]
    return ["--dmre", "--vers=%d" % rng.randint(31, 48)]


# name: (zint barcode number, class, payload maker, extra zint options maker)
FORMATS = {
    "code128": (20, ONE_D, lambda r: _text(r, 3, 24, string.ascii_letters + string.digits), lambda r: []),
    "code39": (8, ONE_D, lambda r: _text(r, 3, 14, ALNUM), lambda r: []),
    "code93": (25, ONE_D, lambda r: _text(r, 3, 18, ALNUM), lambda r: []),
    "codabar": (18, ONE_D, lambda r: r.choice("ABCD") + _digits(r, r.randint(4, 16)) + r.choice("ABCD"), lambda r: []),
    "ean13": (13, ONE_D, lambda r: _digits(r, 12), lambda r: []),
    "ean8": (13, ONE_D, lambda r: _digits(r, 7), lambda r: []),
    "upca": (34, ONE_D, lambda r: _digits(r, 11), lambda r: []),
    "upce": (37, ONE_D, lambda r: "0" + _digits(r, 6), lambda r: []),
    "itf": (3, ONE_D, lambda r: _digits(r, 2 * r.randint(3, 9)), lambda r: []),
    "pdf417": (55, ONE_D, lambda r: _text(r, 8, 160), lambda r: ["--cols=%d" % r.randint(1, 8)]),
    "qr": (58, TWO_D, lambda r: _url(r) if r.random() < 0.5 else _text(r, 2, 200), lambda r: ["--secure=%d" % r.randint(1, 4)]),
    "datamatrix": (71, TWO_D, lambda r: _text(r, 2, 120), lambda r: _datamatrix_shape(r)),
    "aztec": (92, TWO_D, lambda r: _text(r, 2, 160), lambda r: []),
}


def _render(number, payload, extra, path):
    cmd = ["zint", "-b", str(number), "--scale=0.5", "--notext", "--whitesp=0",
           "--vwhitesp=0", "-o", path, "-d", payload] + extra
    if number in (3, 8, 20, 25, 18):
        cmd.append("--height=%d" % 20)
    res = subprocess.run(cmd, capture_output=True, text=True)
    return res.returncode == 0 or (os.path.exists(path) and "Warning" in res.stderr)


def _modules(path):
    img = np.array(Image.open(path).convert("L")) < 128
    rows = np.flatnonzero(img.any(axis=1))
    cols = np.flatnonzero(img.any(axis=0))
    if rows.size == 0:
        return None
    return img[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


def _draw(rng, name, payload, extra, dense_share, rectangle_share, dense_chars=DENSE_CHARS,
          rectangle_min_ratio=0.0):
    """Payload and zint options of one symbol; the shares are left out of the draw at 0,
    so a pool made without them is reproduced from its seed."""
    if name == "datamatrix" and rectangle_share and rng.random() < rectangle_share:
        return _datamatrix_rectangle(rng, rectangle_min_ratio)
    if FORMATS[name][1] == TWO_D and dense_share and rng.random() < dense_share:
        return _dense_payload(rng, dense_chars), extra(rng)
    return payload(rng), extra(rng)


def build(per_format, seed, dense_share=0.0, rectangle_share=0.0, formats=None, dense_chars=DENSE_CHARS,
          rectangle_min_ratio=0.0):
    rng = random.Random(seed)
    matrices, classes, names = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        for name, (number, cls, payload, extra) in FORMATS.items():
            if formats and name not in formats:
                continue
            made = 0
            attempts = 0
            while made < per_format and attempts < per_format * 3:
                attempts += 1
                path = os.path.join(tmp, "s.png")
                if os.path.exists(path):
                    os.remove(path)
                data, options = _draw(rng, name, payload, extra, dense_share, rectangle_share,
                                      dense_chars, rectangle_min_ratio)
                if not _render(number, data, options, path) or not os.path.exists(path):
                    continue
                m = _modules(path)
                if m is None or min(m.shape) < 1:
                    continue
                matrices.append(m)
                classes.append(cls)
                names.append(name)
                made += 1
            print(name, made, flush=True)
    return matrices, classes, names


def save(path, matrices, classes, names):
    shapes = np.array([m.shape for m in matrices], dtype=np.int32)
    flat = np.concatenate([m.ravel() for m in matrices]) if matrices else np.zeros(0, bool)
    np.savez(path, shapes=shapes, bits=np.packbits(flat), count=flat.size,
             classes=np.array(classes, np.int32), names=np.array(names))


def load(path):
    data = np.load(path)
    flat = np.unpackbits(data["bits"])[: int(data["count"])].astype(bool)
    out, pos = [], 0
    for h, w in data["shapes"]:
        out.append(flat[pos:pos + h * w].reshape(h, w))
        pos += h * w
    return out, data["classes"].tolist(), data["names"].tolist()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--per-format", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--dense-share", type=float, default=0.0,
                    help="share of QR Code, Data Matrix and Aztec symbols with 200 to 1200 characters")
    ap.add_argument("--dense-chars", type=int, nargs=2, default=DENSE_CHARS, metavar=("LO", "HI"),
                    help="characters of a dense payload (log-uniform); payloads a symbol cannot "
                         "hold are drawn again")
    ap.add_argument("--rectangle-share", type=float, default=0.0,
                    help="share of Data Matrix symbols drawn as rectangles of every size")
    ap.add_argument("--rectangle-min-ratio", type=float, default=0.0,
                    help="rectangles only of the sizes whose sides are this many times apart "
                         "(the thin ones the detector classes one-dimensional)")
    ap.add_argument("--formats", nargs="+", choices=sorted(FORMATS),
                    help="only these formats (a pool that raises their share when drawn with others)")
    args = ap.parse_args()
    save(args.out, *build(args.per_format, args.seed, args.dense_share, args.rectangle_share,
                          args.formats, tuple(args.dense_chars), args.rectangle_min_ratio))


if __name__ == "__main__":
    main()
