#!/usr/bin/python3
"""A synthetic stress set: symbols of every format we read, rendered by
independent encoders (the zint CLI) and seen through a simulated camera, one
degradation at a time in controlled steps. It finds general weaknesses on
images that are not the development corpus.

    generate [--seed N] OUT_DIR     writes OUT_DIR/<format>-<degradation>-<step>/
                                    <name>.{png,jpg} with <name>.txt beside it,
                                    the layout tools/score.py reads
    table SCORE_JSON... [--names A,B]
                                    per-format, per-degradation and per-step
                                    totals of `score.py --json` runs (seeds
                                    add up), one column per engine

Every image holds one symbol of random content (seeded: the same seed gives the
same images). The steps of each degradation go from mild (1) to strong (3):

    module    module size 1, 1.25, 1.5, 2 and 6 px, upright, no blur
    rotate    12, 45 and 135 degrees
    persp     tilted 25, 40 and 55 degrees about a random axis
    blur      Gaussian blur of 0.35, 0.55 and 0.75 modules
    noise     sensor noise of sigma 12, 25 and 40 gray levels
    jpeg      JPEG quality 40, 20 and 10 at 1.5-3 px modules
    light     a light gradient, a gradient with a shadow, a saturating glare
    contrast  ink to paper difference of 70, 40 and 25 gray levels
    invert    light on dark (QR Code, Data Matrix, Aztec only), clean, blurred, noisy
    quiet     quiet zone narrowed (1-D: 4, 2, 1 modules; 2-D: 1, 0.5, 0.25) on a darker background
    curve     on a cylinder, 1.0, 1.7 and 2.2 radians of arc across the label
    scene     small symbol in a 640x480, 1280x720 and 1920x1080 frame
    mixed     rotation, tilt, blur, noise, JPEG and a light gradient together

Everything but the degradation under test is a clean camera: modules of 2-4 px,
a small rotation, blur of 0.4 px and noise of 3 gray levels. Backgrounds are
crops of the installed Debian wallpapers (as tools/bench/camera_frames.py).

Needs the zint CLI (package zint), python3-pil and python3-numpy. A set of
~520 images takes about two minutes to generate.
"""
import argparse
import glob
import io
import json
import math
import os
import random
import subprocess
import sys
import tempfile
from collections import defaultdict

import numpy as np
from PIL import Image, ImageFilter

WALLPAPER_DIRS = ("/usr/share/wallpapers", "/usr/share/backgrounds")

# ---- content ---------------------------------------------------------------


def gtin_check(digits):
    """Check digit of an EAN/UPC number given without it."""
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - total % 10) % 10)


def upce_expand(d6):
    """UPC-A body (11 digits, number system 0) of a 6-digit UPC-E body."""
    if d6[5] in "012":
        return "0" + d6[0:2] + d6[5] + "0000" + d6[2:5]
    if d6[5] == "3":
        return "0" + d6[0:3] + "00000" + d6[3:5]
    if d6[5] == "4":
        return "0" + d6[0:4] + "00000" + d6[4]
    return "0" + d6[0:5] + "0000" + d6[5]


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def text(rng, n, alphabet):
    return "".join(rng.choice(alphabet) for _ in range(n))


ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
PRINTABLE = ALNUM + "abcdefghijklmnopqrstuvwxyz-._/:+=?&"
# Data Matrix rectangles (zint --vers) and the ASCII letters each holds.
DM_RECT = ((25, 3), (26, 8), (27, 14), (28, 20), (29, 30), (30, 47))


def content(fmt, rng):
    """(zint arguments, data, expected text) of a random symbol of format fmt."""
    if fmt == "code128":
        d = text(rng, rng.randint(5, 18), PRINTABLE)
        return ["-b", "20"], d, d
    if fmt == "code39":
        d = text(rng, rng.randint(4, 10), ALNUM + "-.")
        return ["-b", "8"], d, d
    if fmt == "code93":
        d = text(rng, rng.randint(4, 12), ALNUM)
        return ["-b", "25"], d, d
    if fmt == "codabar":
        d = rng.choice("ABCD") + digits(rng, rng.randint(5, 12)) + rng.choice("ABCD")
        return ["-b", "18"], d, d
    if fmt == "ean13":
        d = str(rng.randint(1, 9)) + digits(rng, 11)
        return ["-b", "13"], d, d + gtin_check(d)
    if fmt == "ean8":
        d = digits(rng, 7)
        return ["-b", "13"], d, d + gtin_check(d)
    if fmt == "upca":
        d = str(rng.randint(1, 9)) + digits(rng, 10)
        return ["-b", "34"], d, "0" + d + gtin_check(d)
    if fmt == "upce":
        d = digits(rng, 6)
        return ["-b", "37"], "0" + d, "0" + d + gtin_check(upce_expand(d))
    if fmt == "itf":
        d = digits(rng, rng.choice((6, 8, 10, 12, 14)))
        return ["-b", "3"], d, d
    if fmt == "qrcode":
        n = rng.choice((8, 20, 40, 80, 150))
        d = text(rng, n, PRINTABLE)
        return ["-b", "58", "--secure=%d" % rng.randint(1, 4)], d, d
    if fmt == "datamatrix":
        d = text(rng, rng.choice((6, 16, 30, 60, 110)), PRINTABLE)
        return ["-b", "71", "--square"], d, d
    if fmt == "datamatrixrect":
        vers, cap = rng.choice(DM_RECT)
        d = text(rng, cap, ALNUM[:26])
        return ["-b", "71", "--vers=%d" % vers], d, d
    if fmt == "pdf417":
        d = text(rng, rng.choice((10, 30, 60, 120)), PRINTABLE)
        return ["-b", "55", "--cols=%d" % rng.randint(2, 6)], d, d
    if fmt == "aztec":
        d = text(rng, rng.choice((6, 20, 50, 100)), PRINTABLE)
        return ["-b", "92"], d, d
    raise ValueError(fmt)


FORMATS = ("aztec", "codabar", "code128", "code39", "code93", "datamatrix", "datamatrixrect",
           "ean13", "ean8", "itf", "pdf417", "qrcode", "upca", "upce")
LINEAR = {"codabar", "code128", "code39", "code93", "ean13", "ean8", "itf", "upca", "upce"}
INVERTIBLE = {"qrcode", "datamatrix", "datamatrixrect", "aztec"}
# Quiet zone (modules) around the symbol on its label in every degradation but "quiet".
QUIET = {"qrcode": 4, "datamatrix": 2, "datamatrixrect": 2, "aztec": 2, "pdf417": 2}


def symbol(zint_args, data):
    """The symbol as a 0/1 array (1 = dark), one pixel per module, no quiet zone."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "s.png")
        subprocess.run(["zint", *zint_args, "--scale=0.5", "--notext", "--noquietzones",
                        "--filetype=png", "-o", out, "-d", data], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return (np.asarray(Image.open(out).convert("L")) < 128).astype(np.uint8)


# ---- camera ----------------------------------------------------------------


def wallpapers():
    found = []
    for root in WALLPAPER_DIRS:
        for ext in ("png", "jpg", "jpeg", "webp"):
            found += glob.glob(os.path.join(root, "**", "*." + ext), recursive=True)
    found = sorted(p for p in found if "screenshot" not in os.path.basename(p))
    if not found:
        raise SystemExit("no wallpapers found under " + " or ".join(WALLPAPER_DIRS))
    return found


class Backgrounds:
    def __init__(self):
        self.paths = wallpapers()
        self.cache = {}

    def crop(self, rng, w, h):
        p = rng.choice(self.paths)
        if p not in self.cache:
            im = Image.open(p).convert("L")
            im.thumbnail((2400, 2400))
            self.cache[p] = im
        im = self.cache[p]
        # a crop of a random part at a random scale, as a camera sees a scene
        scale = rng.uniform(0.3, 1.0)
        cw, ch = max(8, int(im.width * scale)), max(8, int(im.height * scale))
        if cw * h > ch * w:
            cw = max(8, ch * w // h)
        else:
            ch = max(8, cw * h // w)
        x, y = rng.randint(0, im.width - cw), rng.randint(0, im.height - ch)
        return np.asarray(im.crop((x, y, x + cw, y + ch)).resize((w, h), Image.BILINEAR),
                          dtype=np.float32)


def rotation(theta, tilt, axis):
    """In-plane rotation theta after a tilt by `tilt` about an in-plane axis at angle `axis`."""
    ca, sa = math.cos(axis), math.sin(axis)
    ux, uy = ca, sa
    c, s = math.cos(tilt), math.sin(tilt)
    # Rodrigues about (ux, uy, 0)
    t = np.array([[c + ux * ux * (1 - c), ux * uy * (1 - c), uy * s],
                  [ux * uy * (1 - c), c + uy * uy * (1 - c), -ux * s],
                  [-uy * s, ux * s, c]])
    ct, st = math.cos(theta), math.sin(theta)
    rz = np.array([[ct, -st, 0], [st, ct, 0], [0, 0, 1]])
    return rz @ t


class View:
    """Where and how the label lands in the image: module size s (px), rotation,
    tilt, a cylinder of radius `radius` modules (0 = flat) bending the label
    along its x (axis 0) or y (axis 1), and the label's quiet zone in modules."""

    def __init__(self, sym, s, theta=0.0, tilt=0.0, tilt_axis=0.0, radius=0.0, bend_axis=0,
                 quiet=(10, 10, 10, 10)):
        self.sym, self.s = sym, s
        self.radius, self.bend_axis = radius, bend_axis
        self.quiet = quiet  # left, right, top, bottom
        h, w = sym.shape
        self.extent = (-w / 2 - quiet[0], w / 2 + quiet[1], -h / 2 - quiet[2], h / 2 + quiet[3])
        r = rotation(theta, tilt, tilt_axis)
        diag = s * math.hypot(self.extent[1] - self.extent[0], self.extent[3] - self.extent[2])
        self.f = 1.3 * diag  # a camera at about one label diagonal and a bit
        self.m = np.column_stack([r[:, 0] * s, r[:, 1] * s, [0, 0, self.f]])

    def homography(self, cx, cy):
        k = np.array([[self.f, 0, cx], [0, self.f, cy], [0, 0, 1]])
        return k @ self.m

    def flat(self, u):
        """Label coordinate (modules from the centre) -> its position as seen from the front."""
        if self.radius <= 0:
            return u
        return self.radius * np.sin(np.clip(u / self.radius, -math.pi / 2, math.pi / 2))

    def corners(self, cx, cy):
        x0, x1, y0, y1 = self.extent
        xs = np.linspace(x0, x1, 9)
        ys = np.linspace(y0, y1, 9)
        gx, gy = np.meshgrid(xs, ys)
        gx, gy = gx.ravel(), gy.ravel()
        if self.bend_axis == 0:
            gx = self.flat(gx)
        else:
            gy = self.flat(gy)
        p = self.homography(cx, cy) @ np.vstack([gx, gy, np.ones_like(gx)])
        return p[0] / p[2], p[1] / p[2]

    def render(self, img, cx, cy, paper, ink, ss=3):
        """Draws the label into img (float gray) with ss x ss samples a pixel."""
        xs, ys = self.corners(cx, cy)
        bx0, by0 = max(0, int(xs.min()) - 2), max(0, int(ys.min()) - 2)
        bx1, by1 = min(img.shape[1], int(xs.max()) + 3), min(img.shape[0], int(ys.max()) + 3)
        if bx1 <= bx0 or by1 <= by0:
            return
        hinv = np.linalg.inv(self.homography(cx, cy))
        px = bx0 + (np.arange((bx1 - bx0) * ss) + 0.5) / ss
        py = by0 + (np.arange((by1 - by0) * ss) + 0.5) / ss
        gx, gy = np.meshgrid(px, py)
        q = np.tensordot(hinv, np.stack([gx, gy, np.ones_like(gx)]), axes=1)
        u, v = q[0] / q[2], q[1] / q[2]
        shade = np.ones_like(u)
        if self.radius > 0:
            a = u if self.bend_axis == 0 else v
            inside_arc = np.abs(a) < self.radius
            arc = np.arcsin(np.clip(a / self.radius, -1, 1))
            shade = np.where(inside_arc, 0.55 + 0.45 * np.cos(arc), 0)
            if self.bend_axis == 0:
                u = np.where(inside_arc, self.radius * arc, 1e9)
            else:
                v = np.where(inside_arc, self.radius * arc, 1e9)
        x0, x1, y0, y1 = self.extent
        on_label = (u >= x0) & (u < x1) & (v >= y0) & (v < y1) & (q[2] > 0)
        h, w = self.sym.shape
        col = np.floor(u + w / 2).astype(np.int64)
        row = np.floor(v + h / 2).astype(np.int64)
        in_sym = on_label & (col >= 0) & (col < w) & (row >= 0) & (row < h)
        dark = np.zeros_like(on_label)
        dark[in_sym] = self.sym[row[in_sym], col[in_sym]] == 1
        value = np.where(dark, ink, paper) * shade
        bh, bw = by1 - by0, bx1 - bx0
        inside = on_label.reshape(bh, ss, bw, ss).mean(axis=(1, 3))
        total = np.where(on_label, value, 0).reshape(bh, ss, bw, ss).mean(axis=(1, 3))
        region = img[by0:by1, bx0:bx1]
        img[by0:by1, bx0:bx1] = region * (1 - inside) + total


def light_field(rng, w, h, strength, cx, cy, spot):
    """A light gradient across the image (1 - strength at its dark end) and,
    when spot > 0, a shadow (negative) or glare (positive) blob near (cx, cy)."""
    a = rng.uniform(0, 2 * math.pi)
    gx, gy = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))
    ramp = (gx - cx) * math.cos(a) + (gy - cy) * math.sin(a)
    ramp = (ramp - ramp.min()) / max(1.0, float(ramp.max() - ramp.min()))
    gain = 1 - strength * ramp
    add = np.zeros_like(gain)
    if spot:
        r = spot[1]
        bx, by = cx + rng.uniform(-r, r), cy + rng.uniform(-r, r)
        blob = np.exp(-((gx - bx) ** 2 + (gy - by) ** 2) / (2 * r * r))
        if spot[0] < 0:
            gain *= 1 + spot[0] * blob
        else:
            add = spot[0] * blob
    return gain, add


# ---- the set ---------------------------------------------------------------

DEGRADATIONS = ("module", "rotate", "persp", "blur", "noise", "jpeg", "light", "contrast",
                "invert", "quiet", "curve", "scene", "mixed")
STEPS = {"module": (1.0, 1.25, 1.5, 2.0, 6.0), "rotate": (12, 45, 135), "persp": (25, 40, 55),
         "blur": (0.35, 0.55, 0.75), "noise": (12, 25, 40), "jpeg": (40, 20, 10),
         "light": (1, 2, 3), "contrast": (70, 40, 25), "invert": (1, 2, 3),
         "quiet": (1, 2, 3), "curve": (1.0, 1.7, 2.2),
         "scene": ((640, 480), (1280, 720), (1920, 1080)), "mixed": (1, 2, 3)}


def make_image(fmt, deg, step, level, rng, backgrounds):
    """One degraded image: its encoded bytes, "png" or "jpg", and the expected text."""
    while True:  # some random UPC-E bodies have no UPC-E form: draw again
        zargs, data, expected = content(fmt, rng)
        try:
            sym = symbol(zargs, data)
            break
        except subprocess.CalledProcessError:
            if fmt != "upce":
                raise
    linear = fmt in LINEAR
    qz = 10 if linear else QUIET[fmt]
    quiet = [qz + rng.uniform(0, 3) for _ in range(4)]
    if linear:
        quiet[2] = quiet[3] = rng.uniform(1, 4)
    s = rng.uniform(2.0, 4.0)
    theta = math.radians(rng.uniform(-3, 3)) + (math.pi if rng.random() < 0.2 else 0)
    tilt, tilt_axis = 0.0, rng.uniform(0, math.pi)
    radius, bend_axis = 0.0, 0 if linear else rng.randint(0, 1)
    blur, noise, jpeg = 0.4, 3.0, None
    paper, ink = rng.uniform(190, 235), rng.uniform(20, 60)
    invert = False
    light, spot = 0.0, None
    frame = None
    busy_quiet = False

    if deg == "module":
        s, blur = step, 0.0
        theta = math.radians(rng.uniform(-0.5, 0.5))
    elif deg == "rotate":
        theta = math.radians(step * rng.choice((-1, 1)) + rng.uniform(-2, 2))
    elif deg == "persp":
        tilt = math.radians(step)
    elif deg == "blur":
        s = rng.uniform(2.5, 4.0)
        blur = step * s
    elif deg == "noise":
        noise = step
    elif deg == "jpeg":
        s, jpeg = rng.uniform(1.5, 3.0), step
    elif deg == "light":
        light = (0.4, 0.6, 0.3)[level - 1]
        spot = (None, (-0.6, 0), (rng.uniform(180, 260), 0))[level - 1]
    elif deg == "contrast":
        mid = rng.uniform(80, 170)
        paper, ink = mid + step / 2, mid - step / 2
    elif deg == "invert":
        invert = True
        blur = (0.4, 0.5 * s, 0.4)[level - 1]
        noise = (3, 3, 25)[level - 1]
    elif deg == "quiet":
        q = ((4, 2, 1) if linear else (1, 0.5, 0.25))[level - 1]
        quiet = [q, q, q, q] if not linear else [q, q, quiet[2], quiet[3]]
        busy_quiet = True
    elif deg == "curve":
        w = sym.shape[1 - bend_axis] + 2 * qz
        radius = w / step
    elif deg == "scene":
        frame = step
        s = rng.uniform(2.0, 3.0)
        theta = math.radians(rng.uniform(-10, 10))
        blur = 0.5
        noise = 4
    elif deg == "mixed":
        s = rng.uniform(2.0, 3.5)
        theta = math.radians(rng.uniform(0, 360))
        tilt = math.radians((15, 25, 35)[level - 1])
        blur = (0.25, 0.35, 0.45)[level - 1] * s
        noise = (6, 10, 15)[level - 1]
        jpeg = (70, 50, 35)[level - 1]
        light = (0.2, 0.35, 0.5)[level - 1]

    view = View(sym, s, theta, tilt, tilt_axis, radius, bend_axis, tuple(quiet))
    xs, ys = view.corners(0, 0)
    sw, sh = xs.max() - xs.min(), ys.max() - ys.min()
    if frame:
        w, h = frame
        if sw > w * 0.9 or sh > h * 0.9:  # too big a symbol for the frame: smaller modules
            f = min(w * 0.9 / sw, h * 0.9 / sh)
            view = View(sym, s * f, theta, tilt, tilt_axis, radius, bend_axis, tuple(quiet))
            xs, ys = view.corners(0, 0)
            sw, sh = xs.max() - xs.min(), ys.max() - ys.min()
        cx = rng.uniform(-xs.min() + 4, w - xs.max() - 4)
        cy = rng.uniform(-ys.min() + 4, h - ys.max() - 4)
    else:
        m = [max(12, rng.uniform(0.1, 0.5) * max(sw, sh)) for _ in range(4)]
        w, h = int(sw + m[0] + m[1]), int(sh + m[2] + m[3])
        cx, cy = m[0] - xs.min(), m[2] - ys.min()

    img = backgrounds.crop(rng, w, h)
    if busy_quiet:
        # a darker surround right at the label's edge
        img = img * rng.uniform(0.3, 0.7)
    if invert:
        paper, ink = ink, paper
    view.render(img, cx, cy, paper, ink)
    if light or spot:
        r = 0.25 * max(sw, sh)
        gain, add = light_field(rng, w, h, light, cx, cy, (spot[0], r) if spot else None)
        img = img * gain + add
    im = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    if blur > 0:
        im = im.filter(ImageFilter.GaussianBlur(blur))
    a = np.asarray(im, dtype=np.float32)
    a = a + np.random.default_rng(rng.getrandbits(32)).normal(0, noise, a.shape)
    im = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))
    buf = io.BytesIO()
    if jpeg:
        im.save(buf, "JPEG", quality=jpeg)
    else:
        im.save(buf, "PNG")
    return buf.getvalue(), ("jpg" if jpeg else "png"), expected


def generate(out, seed):
    backgrounds = Backgrounds()
    count = 0
    for fmt in FORMATS:
        for deg in DEGRADATIONS:
            if deg == "invert" and fmt not in INVERTIBLE:
                continue
            for level, step in enumerate(STEPS[deg], 1):
                cat = "%s-%s-%d" % (fmt, deg, level)
                rng = random.Random("%d/%s" % (seed, cat))
                encoded, ext, expected = make_image(fmt, deg, step, level, rng, backgrounds)
                d = os.path.join(out, cat)
                os.makedirs(d, exist_ok=True)
                with open(os.path.join(d, "s%d.%s" % (seed, ext)), "wb") as f:
                    f.write(encoded)
                with open(os.path.join(d, "s%d.txt" % seed), "w") as f:
                    f.write(expected)
                count += 1
    print("%d images in %s" % (count, out))


# ---- results ---------------------------------------------------------------


def table(paths, names=None):
    """Totals per format and per degradation (and step) from score.py --json
    runs (several seeds' runs of the same engines add up)."""
    runs = {}
    for path in paths:
        for e, r in json.load(open(path)).items():
            per = runs.setdefault(e, {"per": {}})["per"]
            for cat, (ok, n, wrong) in r["per"].items():
                old = per.get(cat, (0, 0, 0))
                per[cat] = (old[0] + ok, old[1] + n, old[2] + wrong)
    engines = list(runs)
    groups = {"format": defaultdict(lambda: defaultdict(lambda: [0, 0, 0])),
              "degradation": defaultdict(lambda: defaultdict(lambda: [0, 0, 0])),
              "step": defaultdict(lambda: defaultdict(lambda: [0, 0, 0]))}
    for e in engines:
        for cat, (ok, n, wrong) in runs[e]["per"].items():
            fmt, deg, level = cat.rsplit("-", 2)
            for g, key in (("format", fmt), ("degradation", deg), ("step", deg + "-" + level)):
                cell = groups[g][key][e]
                cell[0] += ok
                cell[1] += n
                cell[2] += wrong
    if not names:
        names = [e.split()[0].split("/")[-1] if e.startswith("cmd:") else e for e in engines]
    for g in ("format", "degradation", "step"):
        print("| %s | %s |" % (g, " | ".join(names)))
        print("|---" * (len(engines) + 1) + "|")
        rows = groups[g]
        for key in sorted(rows):
            cells = []
            for e in engines:
                ok, n, wrong = rows[key][e]
                cells.append("%d/%d%s" % (ok, n, " w%d" % wrong if wrong else ""))
            print("| %s | %s |" % (key, " | ".join(cells)))
        tot = [sum(rows[k][e][0] for k in rows) for e in engines]
        wrong = [sum(rows[k][e][2] for k in rows) for e in engines]
        n = sum(rows[k][engines[0]][1] for k in rows)
        print("| total | %s |\n" % " | ".join(
            "%d/%d%s" % (t, n, " w%d" % w if w else "") for t, w in zip(tot, wrong)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    g = sub.add_parser("generate")
    g.add_argument("out")
    g.add_argument("--seed", type=int, default=1)
    t = sub.add_parser("table")
    t.add_argument("score_json", nargs="+")
    t.add_argument("--names", help="comma-separated column names, one per engine")
    a = ap.parse_args()
    if a.cmd == "generate":
        generate(a.out, a.seed)
    else:
        table(a.score_json, a.names.split(",") if a.names else None)


if __name__ == "__main__":
    sys.exit(main())
