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
                                    add up), one column per engine; `w` (texts
                                    other than the expected) is left out for
                                    "multi", where the other symbols give it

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
    motion    motion blur of 3 modules along the bars (1-D) or rows, 0.6 modules
              across them, 1 module at 45 degrees
    defocus   an out-of-focus disc of 0.5, 0.75 and 1 module radius at 1.6-2.2 px modules
    steep     a camera close to the label, tilted 45, 55 and 65 degrees (1-D: about
              the bars' direction, so module widths change along the symbol)
    cut       the image border close to the symbol: 1-D bars cut to 35% of their
              height, 1 module of quiet zone at a border, both; 2-D 1 module of
              quiet zone at one border, none at one border, none at two borders
    occlude   a blob over 10%, 20% and 30% of the symbol (1-D: over the upper part
              of the bars, leaving lines across the whole symbol clear)
    dark      a dim frame: paper at 70, 45 and 30 gray levels, amplified sensor noise
    screen    a photo of a screen: the pixel grid's moire of 15%, 30% and 30% plus glare
    sharpen   an in-camera unsharp mask of 150%, 300% and 300% plus JPEG 50
    large     modules of 8, 12 and 20 px, the symbol filling most of the image
    tiny      tight crops of the symbol and its quiet zone at 2.5, 1.6 and 1.2 px modules
    multi     two symbols of the format, one symbol beside one of another format,
              two of the format and one of another (each symbol of the format is
              one scored image: the same image is written once per expected text)
    fine      modules of 1.6, 1.4 and 1.2 px through the clean camera (its blur,
              noise and small rotation), the symbol in a wide margin
    finder    the finder pattern worn or stained (two-dimensional formats only):
              a paper-coloured scratch of a module across it, a paper-coloured
              blob over a third of it, an ink-coloured blob over a third of it
              (QR Code: one of its three finders; Data Matrix: the corner of its
              solid L; Aztec: its bullseye; PDF417: its start pattern)

Everything but the degradation under test is a clean camera: modules of 2-4 px,
a small rotation, blur of 0.4 px and noise of 3 gray levels. Backgrounds are
crops of the installed Debian wallpapers (as tools/bench/camera_frames.py).

Needs the zint CLI (package zint), python3-pil and python3-numpy. A seed's
1091 images (544 of the first thirteen degradations, 490 of the next eleven,
57 of "fine" and "finder") take about six minutes to generate; --only DEG,...
makes only some degradations. Every image's random draws come from its own
category and seed, so adding a degradation leaves the images of the others
unchanged.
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
from PIL import Image, ImageDraw, ImageFilter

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
                 quiet=(10, 10, 10, 10), distance=1.3):
        self.sym, self.s = sym, s
        self.radius, self.bend_axis = radius, bend_axis
        self.quiet = quiet  # left, right, top, bottom
        h, w = sym.shape
        self.extent = (-w / 2 - quiet[0], w / 2 + quiet[1], -h / 2 - quiet[2], h / 2 + quiet[3])
        r = rotation(theta, tilt, tilt_axis)
        diag = s * math.hypot(self.extent[1] - self.extent[0], self.extent[3] - self.extent[2])
        self.f = distance * diag  # by default a camera at about one label diagonal and a bit
        self.m = np.column_stack([r[:, 0] * s, r[:, 1] * s, [0, 0, self.f]])

    def homography(self, cx, cy):
        k = np.array([[self.f, 0, cx], [0, self.f, cy], [0, 0, 1]])
        return k @ self.m

    def flat(self, u):
        """Label coordinate (modules from the centre) -> its position as seen from the front."""
        if self.radius <= 0:
            return u
        return self.radius * np.sin(np.clip(u / self.radius, -math.pi / 2, math.pi / 2))

    def project(self, cx, cy, u, v):
        """Image position of flat-label points (modules from the centre)."""
        p = self.homography(cx, cy) @ np.vstack([np.ravel(u), np.ravel(v), np.ones(np.size(u))])
        return p[0] / p[2], p[1] / p[2]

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


def convolve(a, kernel):
    """a convolved with a small kernel (edges repeated), through the FFT."""
    kh, kw = kernel.shape
    py, px = kh // 2 + 1, kw // 2 + 1
    padded = np.pad(a, ((py, py), (px, px)), mode="edge")
    k = np.zeros_like(padded)
    k[:kh, :kw] = kernel / kernel.sum()
    k = np.roll(k, (-(kh // 2), -(kw // 2)), axis=(0, 1))
    out = np.real(np.fft.ifft2(np.fft.fft2(padded) * np.fft.fft2(k)))
    return out[py:py + a.shape[0], px:px + a.shape[1]].astype(np.float32)


def line_kernel(length, angle):
    """Motion blur: a line of `length` px at `angle` (radians), 4 samples a px."""
    r = int(math.ceil(length / 2)) + 1
    k = np.zeros((2 * r + 1, 2 * r + 1), np.float32)
    for t in np.linspace(-length / 2, length / 2, max(2, int(length * 4))):
        x, y = r + t * math.cos(angle), r + t * math.sin(angle)
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = x - x0, y - y0
        k[y0, x0] += (1 - fx) * (1 - fy)
        k[y0, x0 + 1] += fx * (1 - fy)
        k[y0 + 1, x0] += (1 - fx) * fy
        k[y0 + 1, x0 + 1] += fx * fy
    return k


def disc_kernel(radius):
    """Defocus: a disc of `radius` px, its edge anti-aliased."""
    r = int(math.ceil(radius)) + 1
    g = np.arange(-r, r + 1, dtype=np.float32)
    d = np.hypot(*np.meshgrid(g, g))
    return np.clip(radius + 0.5 - d, 0, 1)


def polygon_mask(w, h, xs, ys, soften):
    """1 inside the polygon, its edge blurred by `soften` px."""
    m = Image.new("L", (w, h), 0)
    ImageDraw.Draw(m).polygon(list(zip(xs.tolist(), ys.tolist())), fill=255)
    if soften:
        m = m.filter(ImageFilter.GaussianBlur(soften))
    return np.asarray(m, dtype=np.float32) / 255


def grid_moire(w, h, rng, amplitude):
    """A screen's pixel grid seen by a camera: dark lines every ~2 px, slightly
    turned, that beat against the image's own pixels."""
    gx, gy = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))
    a = math.radians(rng.uniform(-4, 4))
    out = np.ones((h, w), np.float32)
    for phi in (a, a + math.pi / 2):
        period = rng.uniform(1.8, 2.3)
        t = (gx * math.cos(phi) + gy * math.sin(phi)) / period
        out *= 1 - amplitude * (0.5 + 0.5 * np.cos(2 * math.pi * t))
    return out


# ---- the set ---------------------------------------------------------------

DEGRADATIONS = ("module", "rotate", "persp", "blur", "noise", "jpeg", "light", "contrast",
                "invert", "quiet", "curve", "scene", "mixed", "motion", "defocus", "steep",
                "cut", "occlude", "dark", "screen", "sharpen", "large", "tiny", "multi",
                "fine", "finder")
STEPS = {"module": (1.0, 1.25, 1.5, 2.0, 6.0), "rotate": (12, 45, 135), "persp": (25, 40, 55),
         "blur": (0.35, 0.55, 0.75), "noise": (12, 25, 40), "jpeg": (40, 20, 10),
         "light": (1, 2, 3), "contrast": (70, 40, 25), "invert": (1, 2, 3),
         "quiet": (1, 2, 3), "curve": (1.0, 1.7, 2.2),
         "scene": ((640, 480), (1280, 720), (1920, 1080)), "mixed": (1, 2, 3),
         "motion": ((3.0, 0), (0.6, 90), (1.0, 45)), "defocus": (0.5, 0.75, 1.0),
         "steep": (45, 55, 65), "cut": (1, 2, 3), "occlude": (0.1, 0.2, 0.3),
         "dark": (70, 45, 30), "screen": (1, 2, 3), "sharpen": (1, 2, 3),
         "large": (8, 12, 20), "tiny": (2.5, 1.6, 1.2), "multi": (1, 2, 3),
         "fine": (1.6, 1.4, 1.2), "finder": (1, 2, 3)}


def random_symbol(fmt, rng):
    """(symbol array, expected text) of a random symbol of format fmt."""
    while True:  # some random UPC-E bodies have no UPC-E form: draw again
        zargs, data, expected = content(fmt, rng)
        try:
            return symbol(zargs, data), expected
        except subprocess.CalledProcessError:
            if fmt != "upce":
                raise


def label_quiet(fmt, rng):
    """The quiet zone (modules: left, right, top, bottom) of a label of format fmt."""
    if fmt in LINEAR:
        return (10 + rng.uniform(0, 3), 10 + rng.uniform(0, 3), rng.uniform(1, 4), rng.uniform(1, 4))
    return tuple(QUIET[fmt] + rng.uniform(0, 3) for _ in range(4))


def make_image(fmt, deg, step, level, rng, backgrounds):
    """One degraded image: its encoded bytes, "png" or "jpg", and the expected
    texts (more than one only for several symbols of the format)."""
    sym, expected = random_symbol(fmt, rng)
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
    distance, motion, defocus, cut, occlude = 1.3, None, 0.0, 0, 0.0
    background_gain, moire, sharpen, margin, large = 1.0, 0.0, 0, None, False
    damage = 0
    others = []  # further symbols: (symbol, format, expected text if scored)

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
    elif deg == "motion":
        length, across = step
        motion = (length * s, theta + math.pi / 2 - math.radians(across))
    elif deg == "defocus":
        s, blur = rng.uniform(1.6, 2.2), 0.0
        defocus = step * s
    elif deg == "steep":
        tilt, distance = math.radians(step), 0.8
        if linear:
            tilt_axis = math.pi / 2
    elif deg == "cut":
        theta = math.radians(rng.uniform(-1, 1)) + (math.pi if rng.random() < 0.2 else 0)
        cut = level
    elif deg == "occlude":
        occlude = step
    elif deg == "dark":
        paper = step
        ink = paper * rng.uniform(0.2, 0.35)
        background_gain = paper / 210
        noise, jpeg = (4, 5, 6)[level - 1], 75
    elif deg == "screen":
        moire = (0.15, 0.3, 0.3)[level - 1]
        background_gain = 0.4
        if level == 3:
            spot = (rng.uniform(120, 200), 0)
    elif deg == "sharpen":
        blur = 0.35 * s
        sharpen = (150, 300, 300)[level - 1]
        jpeg = 50 if level == 3 else None
    elif deg == "large":
        width = sym.shape[1] + sum(quiet[:2])
        s, large = min(step, 1900 / width), True
        blur, noise = 0.2 * s, 4
    elif deg == "tiny":
        s, margin = step, rng.uniform(1, 3)
    elif deg == "fine":
        s = step
    elif deg == "finder":
        damage = level
    elif deg == "multi":
        if level != 2:
            osym, otext = random_symbol(fmt, rng)
            others.append((osym, fmt, otext))
        if level != 1:
            other = rng.choice([f for f in FORMATS if f != fmt])
            others.append((random_symbol(other, rng)[0], other, None))

    view = View(sym, s, theta, tilt, tilt_axis, radius, bend_axis, tuple(quiet), distance)
    xs, ys = view.corners(0, 0)
    sw, sh = xs.max() - xs.min(), ys.max() - ys.min()
    placed = [(view, 0.0, 0.0)]  # views and their offsets from the first
    if others:
        # side by side or one above the other, as on a parcel label
        across = rng.random() < 0.5
        at = (xs.max() if across else ys.max()) + rng.uniform(10, 40)
        for osym, ofmt, _ in others:
            ov = View(osym, s, math.radians(rng.uniform(-3, 3)), 0.0, 0.0, 0.0, 0,
                      label_quiet(ofmt, rng))
            oxs, oys = ov.corners(0, 0)
            dx, dy = (at - oxs.min(), 0.0) if across else (0.0, at - oys.min())
            placed.append((ov, dx, dy))
            at += (oxs.max() - oxs.min() if across else oys.max() - oys.min()) + rng.uniform(10, 40)
            xs, ys = np.concatenate([xs, oxs + dx]), np.concatenate([ys, oys + dy])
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
        if margin is not None:
            m = [margin + rng.uniform(0, 1) for _ in range(4)]
        elif large:
            m = [max(4, rng.uniform(0.02, 0.08) * max(sw, sh)) for _ in range(4)]
        else:
            m = [max(12, rng.uniform(0.1, 0.5) * max(sw, sh)) for _ in range(4)]
        w, h = int(sw + m[0] + m[1]), int(sh + m[2] + m[3])
        cx, cy = m[0] - xs.min(), m[2] - ys.min()

    img = backgrounds.crop(rng, w, h) * background_gain
    if busy_quiet:
        # a darker surround right at the label's edge
        img = img * rng.uniform(0.3, 0.7)
    if invert:
        paper, ink = ink, paper
    for v, dx, dy in placed:
        v.render(img, cx + dx, cy + dy, paper, ink)
    if occlude:
        img = occluded(img, view, cx, cy, occlude, linear, rng)
    if damage:
        img = damaged_finder(img, view, cx, cy, fmt, damage, paper, ink, rng)
    if moire:
        img = img * grid_moire(w, h, rng, moire)
    if light or spot:
        r = 0.25 * max(sw, sh)
        gain, add = light_field(rng, w, h, light, cx, cy, (spot[0], r) if spot else None)
        img = img * gain + add
    if motion:
        img = convolve(img, line_kernel(*motion))
    if defocus:
        img = convolve(img, disc_kernel(defocus))
    im = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    if blur > 0:
        im = im.filter(ImageFilter.GaussianBlur(blur))
    if sharpen:
        im = im.filter(ImageFilter.UnsharpMask(radius=max(1.0, 0.5 * s), percent=sharpen,
                                               threshold=0))
    a = np.asarray(im, dtype=np.float32)
    a = a + np.random.default_rng(rng.getrandbits(32)).normal(0, noise, a.shape)
    im = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))
    if cut:
        im = im.crop(cut_box(view, cx, cy, cut, linear, w, h))
    buf = io.BytesIO()
    if jpeg:
        im.save(buf, "JPEG", quality=jpeg)
    else:
        im.save(buf, "PNG")
    texts = [expected] + [t for _, _, t in others if t is not None]
    return buf.getvalue(), ("jpg" if jpeg else "png"), texts


def cut_box(view, cx, cy, level, linear, w, h):
    """The crop whose border comes close to the symbol (see "cut" above)."""
    sh, sw = view.sym.shape
    box = [0.0, 0.0, float(w), float(h)]

    def edge(u, v, side):
        # side 0: left/top of the image gets the border at the label line (u, v)
        px, py = view.project(cx, cy, u, v)
        return px.mean(), py.mean()

    if linear:
        if level in (1, 3):  # the border crosses the bars
            _, top = edge(np.zeros(1), np.array([-0.175 * sh]), 0)
            _, bottom = edge(np.zeros(1), np.array([0.175 * sh]), 0)
            box[1], box[3] = min(top, bottom), max(top, bottom)
        sides = [1.0] if level in (2, 3) else []
    else:
        sides = {1: [1.0], 2: [0.0], 3: [0.0, 0.0]}[level]
    for i, q in enumerate(sides):
        if i == 0:  # the start (left) side of the symbol
            x, _ = edge(np.array([-sw / 2 - q] * 2), np.array([-sh / 2, sh / 2]), 0)
            if x < cx:
                box[0] = x
            else:
                box[2] = x
        else:  # its top side
            _, y = edge(np.array([-sw / 2, sw / 2]), np.array([-sh / 2 - q] * 2), 0)
            if y < cy:
                box[1] = y
            else:
                box[3] = y
    return tuple(int(round(c)) for c in box)


def occluded(img, view, cx, cy, fraction, linear, rng):
    """A finger or a sticker over part of the symbol, of a flat random gray."""
    sh, sw = view.sym.shape
    if linear:
        # over the upper part of the bars, `fraction` x 2.5 of the width
        span = min(1.0, 2.5 * fraction) * sw
        u0 = rng.uniform(-sw / 2, sw / 2 - span)
        us = np.array([u0, u0 + span, u0 + span, u0])
        vs = np.array([-sh, -sh, 0.1 * sh, 0.1 * sh])
    else:
        r = math.sqrt(fraction * sw * sh / math.pi)
        u0, v0 = rng.uniform(-sw / 2 + r, sw / 2 - r), rng.uniform(-sh / 2 + r, sh / 2 - r)
        a = np.linspace(0, 2 * math.pi, 48, endpoint=False)
        us, vs = u0 + r * np.cos(a), v0 + r * np.sin(a)
    xs, ys = view.project(cx, cy, us, vs)
    mask = polygon_mask(img.shape[1], img.shape[0], xs, ys, 1.0)
    return img * (1 - mask) + rng.uniform(110, 200) * mask


def finder_box(fmt, h, w, rng):
    """The finder pattern of a symbol of h x w modules: its centre (label
    coordinates, modules from the symbol's centre) and half its size."""
    if fmt == "qrcode":
        cx, cy = rng.choice(((3.5, 3.5), (w - 3.5, 3.5), (3.5, h - 3.5)))
        return cx - w / 2, cy - h / 2, 3.5
    if fmt in ("datamatrix", "datamatrixrect"):
        r = min(h, w) / 3  # the corner of the solid L, a third of the short side
        return -w / 2 + r, h / 2 - r, r
    if fmt == "aztec":
        return 0.0, 0.0, 4.5 if w <= 27 else 6.5
    # PDF417: the start pattern, 17 modules across the symbol's height
    return -w / 2 + 8.5, 0.0, 8.5


def damaged_finder(img, view, cx, cy, fmt, level, paper, ink, rng):
    """Wear or a stain over the symbol's finder pattern ("finder" above)."""
    h, w = view.sym.shape
    fx, fy, r = finder_box(fmt, h, w, rng)
    if level == 1:  # a scratch of one module across it, at a random angle
        a = rng.uniform(0, math.pi)
        dx, dy = math.cos(a) * r * 1.2, math.sin(a) * r * 1.2
        nx, ny = -math.sin(a) * 0.5, math.cos(a) * 0.5
        us = np.array([fx - dx + nx, fx + dx + nx, fx + dx - nx, fx - dx - nx])
        vs = np.array([fy - dy + ny, fy + dy + ny, fy + dy - ny, fy - dy - ny])
    else:  # a blob over a third of it, off its centre
        br = r * math.sqrt(4 / (3 * math.pi))
        a = rng.uniform(0, 2 * math.pi)
        bx, by = fx + 0.4 * r * math.cos(a), fy + 0.4 * r * math.sin(a)
        t = np.linspace(0, 2 * math.pi, 32, endpoint=False)
        us, vs = bx + br * np.cos(t), by + br * np.sin(t)
    xs, ys = view.project(cx, cy, us, vs)
    mask = polygon_mask(img.shape[1], img.shape[0], xs, ys, 0.5)
    return img * (1 - mask) + (ink if level == 3 else paper) * mask


def generate(out, seed, only=None):
    backgrounds = Backgrounds()
    count = 0
    for fmt in FORMATS:
        for deg in DEGRADATIONS:
            if deg == "invert" and fmt not in INVERTIBLE:
                continue
            if deg == "finder" and fmt in LINEAR:
                continue
            if only and deg not in only:
                continue
            for level, step in enumerate(STEPS[deg], 1):
                cat = "%s-%s-%d" % (fmt, deg, level)
                rng = random.Random("%d/%s" % (seed, cat))
                encoded, ext, texts = make_image(fmt, deg, step, level, rng, backgrounds)
                d = os.path.join(out, cat)
                os.makedirs(d, exist_ok=True)
                for i, expected in enumerate(texts):
                    name = "s%d" % seed + ("-%d" % (i + 1) if i else "")
                    with open(os.path.join(d, "%s.%s" % (name, ext)), "wb") as f:
                        f.write(encoded)
                    with open(os.path.join(d, name + ".txt"), "w") as f:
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
            if deg == "multi":
                wrong = 0  # the other symbols of the image, read as well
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
    g.add_argument("--only", help="comma-separated degradations to make (default: all)")
    t = sub.add_parser("table")
    t.add_argument("score_json", nargs="+")
    t.add_argument("--names", help="comma-separated column names, one per engine")
    a = ap.parse_args()
    if a.cmd == "generate":
        generate(a.out, a.seed, a.only.split(",") if a.only else None)
    else:
        table(a.score_json, a.names.split(",") if a.names else None)


if __name__ == "__main__":
    sys.exit(main())
