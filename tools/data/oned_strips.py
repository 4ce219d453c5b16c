"""Decoder-input strips for the neural 1-D decoder, written as shards.

Each sample: a 1-D symbol from zint placed in a gray image at a random
angle with a slight perspective, quiet zone and background clutter, blurred,
lit unevenly, noised and JPEG-compressed; its detection keypoints are the
symbol corners with jitter; the strip is cut with the engine's own geometry
(oned_geometry.decoder_input). Labels are the tokens in the order they
appear from left to right in the strip, whether that is the reverse of the
reading order, and where each token lies across the strip (its span in strip
pixels, then the stop token's just past the last bar).

With --distort P, a share P of the symbols also gets the faults of the
strips the engine cuts from photographs: bars that lean, bow or crowd
towards the ends of a curved label, a glare patch, and a detection box
turned against the bars or short of the outer bars. --distort 0 (the
default) draws exactly the strips it drew before the option existed.

With --hard P, a share P of the symbols gets one or more of the faults that
most often defeat a reader of photographed labels: a strong blur over one
part of the symbol (a label out of the focal plane), bars leaning across
the strip with a steep perspective (one end of the label farther away),
a dark label of low contrast, and a line of printed digits under the bars
that the detection box partly takes in; the same share of the all-digit
payloads gets runs of repeated digits. --hard 0 (the default) draws exactly
the strips it drew before the option existed. `--faults photo_half` (a kind
drawn only when named) puts the faults of a label that bends away from the
camera at one end together on one half of the symbol: its modules crowd
towards that end, the light fades and dims there, a glare patch may sit on
it and it lies out of the focal plane. `--faults faded_half` (also named
only) fades that half further and blurs it by 0.65-1.25 modules, so that
some digits there can no longer be told from their twins of the other
parity set (a module edge apart): the rejection step learns to decline
those and keep the digits that still show.

With --negatives, the strips hold no whole symbol the decoder could read,
as the engine also cuts them from real scenes: a symbol whose detection
box ends inside it (tokens lie beyond the strip's margins), an EAN/UPC
symbol with its 2- or 5-digit add-on, two symbols side by side in one box,
and bar-like textures that are no symbol. oned_reject.py teaches the token
model to decline them. Add-on strips carry the tokens of the main symbol
(the decoder has none for the add-on, so the place to decline is where the
stop token would follow them); the others carry none (length 0).

Run: /usr/bin/python3 oned_strips.py OUT_DIR --shards N [--first K] [--seed S] [--distort P]
         [--hard P [--faults KINDS]] [--negatives]
Shards that exist are skipped, so an interrupted run resumes.
"""
import argparse
import io
import os
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import oned_geometry as geo
import oned_symbols

MAX_TOKENS = 40
FORMAT_IDS = {n: i for i, n in enumerate(oned_symbols.FORMATS)}


def _homography(src, dst):
    a = []
    b = []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        b.extend([u, v])
    h = np.linalg.solve(np.array(a, np.float64), np.array(b, np.float64))
    return np.append(h, 1).reshape(3, 3)


def _apply(h, pts):
    pts = np.asarray(pts, np.float64)
    q = np.c_[pts, np.ones(len(pts))] @ h.T
    return q[:, :2] / q[:, 2:3]


def _angle(rng):
    r = rng.random()
    if r < 0.35:
        base = 0.0
    elif r < 0.6:
        base = np.pi
    elif r < 0.7:
        base = rng.choice([np.pi / 2, -np.pi / 2])
    else:
        return rng.uniform(-np.pi, np.pi)
    return base + rng.gauss(0, 0.12)


class Bend:
    """How a symbol lies on its label when the label is not flat or the
    camera sees it askew: the bars lean (shear), bow (a parabola across the
    bars) and the modules crowd towards the ends (a cylinder seen side on).
    Maps symbol coordinates (u along, v across, in pixels) to label
    coordinates and back; the identity when all three are zero. With
    `side` (0 the first half, 1 the last) only that half crowds, as on a
    label that bends away at one end."""

    def __init__(self, length, bar_h, shear=0.0, bow=0.0, radius=None, side=None):
        self.length, self.bar_h = length, bar_h
        self.shear, self.bow, self.radius, self.side = shear, bow, radius, side

    def _on_side(self, d):
        if self.side is None:
            return True
        return d > 0 if self.side == 1 else d < 0

    def _lean(self, v):
        t = v / self.bar_h - 0.5
        return self.shear * t * self.bar_h + self.bow * t * t * self.length

    def to_label(self, u, v):
        if self.radius is not None:
            c = self.length / 2
            u = np.where(self._on_side(u - c), c + self.radius * np.sin((u - c) / self.radius), u)
        return u + self._lean(v)

    def to_symbol(self, u, v):
        u = u - self._lean(v)
        if self.radius is not None:
            c = self.length / 2
            u = np.where(self._on_side(u - c),
                         c + self.radius * np.arcsin(np.clip((u - c) / self.radius, -1, 1)), u)
        return u


def _bend(length, bar_h, rng, distort):
    """No bend for the plain strips; for a `distort` share of them, the
    slant, curvature and crowding the strips cut from photographs show."""
    if distort <= 0 or rng.random() >= distort:
        return Bend(length, bar_h)
    shear = rng.gauss(0, 0.45) if rng.random() < 0.7 else 0.0
    bow = rng.uniform(-0.06, 0.06) if rng.random() < 0.4 else 0.0
    radius = length / rng.uniform(1.2, 2.6) if rng.random() < 0.3 else None
    return Bend(length, bar_h, shear, bow, radius)


def _glare(img, xs, ys, corners, rng):
    """A specular patch over part of the label, bright enough to wash the
    bars out near its centre."""
    t = rng.random()
    c = corners[0] * (1 - t) + corners[1] * t
    c = c + (corners[3] - corners[0]) * rng.uniform(0.1, 0.9)
    side = np.linalg.norm(corners[1] - corners[0])
    r = side * rng.uniform(0.03, 0.15)
    amp = rng.uniform(80, 260)
    return img + amp * np.exp(-((xs - c[0]) ** 2 + (ys - c[1]) ** 2) / (2 * r * r))


HARD_FAULTS = ("part_blur", "steep", "dark", "digits")
# A module's width in image pixels is drawn from this range.
MODULE_PIXELS = (1.4, 4.0)
# Drawn only when asked for by name (--faults photo_half), so that --hard
# with the default kinds draws the strips it drew before this kind existed.
PHOTO_HALF = "photo_half"
# The photographed half faded and blurred past the point where a digit can
# be told from its twin of the other parity set (one module edge apart):
# drawn only when named, for the rejection step to learn to decline there.
FADED_HALF = "faded_half"
# Bars printed or exposed wider or narrower than their modules (ink spread,
# a bright exposure eating into them): every edge moves, and a one-module
# space or bar beside a wide one reads as its neighbour's width would have
# it. Drawn only when named.
PRINT_GAIN = "print_gain"
NAMED_ONLY = (PHOTO_HALF, FADED_HALF, PRINT_GAIN)


def _hard_faults(rng, hard, kinds=HARD_FAULTS):
    """The hard faults of one symbol: none outside the `hard` share, else
    each of `kinds` at even odds and at least one."""
    if hard <= 0 or rng.random() >= hard:
        return set()
    faults = {f for f in kinds if rng.random() < 0.5}
    return faults or {rng.choice(kinds)}


def _steep(dst, rng):
    """Brings the corners of one end of the label towards each other: the
    perspective of a label whose far end lies farther from the camera (its
    modules narrow towards that end as well)."""
    end = [1, 2] if rng.random() < 0.5 else [0, 3]
    c = dst[end].mean(axis=0)
    dst[end] = c + (dst[end] - c) * rng.uniform(0.55, 0.85)
    return dst


def _digit_mask(length, height, rng):
    """A line of printed digits spread along the symbol's length, as a
    0/1 array `height` rows tall and `length` columns wide."""
    text = "".join(rng.choice("0123456789") for _ in range(rng.randint(8, 13)))
    font = ImageFont.load_default()
    x0, y0, x1, y1 = font.getbbox(text)
    glyphs = Image.new("L", (x1 - x0 + 2, y1 - y0 + 2), 0)
    ImageDraw.Draw(glyphs).text((1 - x0, 1 - y0), text, fill=255, font=font)
    size = (max(int(length), 1), max(int(height), 1))
    return np.asarray(glyphs.resize(size, Image.BILINEAR)) > 100


def _part_blur(img, u, length, mw, rng):
    """Blends in a strongly blurred copy over one part of the symbol, with
    a soft border along the bars."""
    sigma = mw * rng.uniform(0.5, 1.1)
    blurred = np.asarray(Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).filter(
        ImageFilter.GaussianBlur(sigma)), np.float64)
    edge = length * rng.uniform(0.25, 0.75)
    soft = length * rng.uniform(0.03, 0.25)
    w = np.clip((u - edge) / soft + 0.5, 0, 1)
    if rng.random() < 0.5:
        w = 1 - w
    return img * (1 - w) + blurred * w


def _photo_half(rng, faded=False):
    """The parameters of one symbol's photographed half: which half (0 the
    first modules, 1 the last), where it begins along the symbol, and how
    strongly it bends away, fades, glares and blurs there. `faded` fades and
    blurs it further (FADED_HALF), drawing the same random numbers."""
    half = {
        "side": rng.randrange(2),
        "edge": rng.uniform(0.35, 0.6),       # where the faults begin, share of the length
        "soft": rng.uniform(0.05, 0.2),       # the width of their border, share of the length
        "radius": rng.uniform(0.45, 0.9),     # the half's curvature radius, share of the length
        "fade": rng.uniform(0.25, 0.6),       # contrast lost at its end
        "dim": rng.uniform(0.0, 0.5),         # light lost at its end
        "glare": rng.random() < 0.6,
        "sigma": rng.uniform(0.35, 0.9),      # its blur, in modules
    }
    if faded:
        # A blur of about a module and most of the contrast gone: the
        # narrow element that tells an L-set digit from its G-set twin
        # (or a 1 from a 7) no longer shows on its own.
        half["fade"] = 0.4 + half["fade"] * 0.6
        half["sigma"] = 0.25 + half["sigma"] * 1.1
    return half


def _half_weight(u, length, half):
    """0 on the symbol's sound half, rising across a soft border to 1
    towards the photographed half's end."""
    t = u / length if half["side"] == 1 else 1 - u / length
    return np.clip((t - half["edge"]) / half["soft"] + 0.5, 0, 1)


def _apply_photo_half(img, u, inside, length, mw, corners, xs, ys, half, rng):
    """Puts the photographs' faults together on one half of the symbol, as
    on a label that bends away from the camera at one end: the light on the
    label fades and dims towards that end, a glare patch may sit on it, and
    it lies out of the focal plane (the bending itself is the Bend's
    crowding of that half's modules)."""
    w = _half_weight(u, length, half)
    # Fade towards the label's mean level and dim, only on the label.
    ramp = np.where(inside, w * np.clip((np.abs(u / length - 0.5) * 2), 0, 1) ** 0.5, 0.0)
    level = float(np.mean(img[inside])) if inside.any() else float(np.mean(img))
    img = level + (img - level) * (1 - half["fade"] * ramp)
    img = img * (1 - half["dim"] * ramp)
    if half["glare"]:
        end = corners[[1, 2]] if half["side"] == 1 else corners[[0, 3]]
        mid = (corners[[0, 3]] + corners[[1, 2]]) / 2
        t = rng.uniform(0.2, 0.9)
        c = mid * (1 - t) + end * t
        c = c[0] + (c[1] - c[0]) * rng.uniform(0.1, 0.9)
        r = np.linalg.norm(corners[1] - corners[0]) * rng.uniform(0.03, 0.12)
        amp = rng.uniform(60, 200)
        img = img + amp * np.exp(-((xs - c[0]) ** 2 + (ys - c[1]) ** 2) / (2 * r * r))
    blurred = np.asarray(Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).filter(
        ImageFilter.GaussianBlur(mw * half["sigma"])), np.float64)
    return img * (1 - w) + blurred * w


def _edge_cut(image, keypoints, h, length, bar_h, quiet, rng, within=None):
    """Crops the image inside one end's quiet zone, anywhere from its outer
    edge to the outer bar, as when the symbol lies at the edge of a photo;
    the box is clipped to the image. With `within` (two positions along the
    label, the inner first) the cut lies between them at the label's far
    end instead. Returns (image, keypoints, the shift of image coordinates)
    or None where no such cut fits."""
    if within is not None:
        u_bar, u_quiet = within
        u_other = 0.0
    else:
        end = rng.randrange(2)
        u_bar, u_quiet = (0.0, -quiet) if end == 0 else (length, length + quiet)
        u_other = length - u_bar
    bar = _apply(h, [[u_bar, 0], [u_bar, bar_h]])
    outer = _apply(h, [[u_quiet, 0], [u_quiet, bar_h]])
    other = _apply(h, [[u_other, bar_h / 2]])[0]
    axis = 0 if abs(bar.mean(0)[0] - other[0]) >= abs(bar.mean(0)[1] - other[1]) else 1
    low = bar[:, axis].mean() < other[axis]
    size = image.shape[1 - axis]
    if low:
        lo, hi = max(outer[:, axis].max(), 0.0), bar[:, axis].min()
    else:
        lo, hi = bar[:, axis].max(), min(outer[:, axis].min(), size - 1.0)
    if hi - lo < 1:
        return None
    cut = int(round(rng.uniform(lo, hi)))
    shift = np.zeros(2)
    if low:
        image = image[:, cut:] if axis == 0 else image[cut:, :]
        shift[axis] = cut
    else:
        image = image[:, :cut + 1] if axis == 0 else image[:cut + 1, :]
    hi_xy = np.array([image.shape[1] - 1, image.shape[0] - 1], np.float64)
    keypoints = [np.clip(np.asarray(k, np.float64) - shift, 0, hi_xy) for k in keypoints]
    return np.ascontiguousarray(image), keypoints, shift


def render(bits, rng, distort=0.0, hard=0.0, kinds=HARD_FAULTS, edge=0.0, cut_within=None,
           module_pixels=MODULE_PIXELS):
    """Returns (image, keypoints, a map from module positions and heights
    across the bars to image points, the blur in modules) or None.
    `distort` is the share of symbols that get the faults of photographed
    labels: bent bars, glare, a detection box turned against the bars and
    ends cut short by it; `hard` the share that gets the hard faults
    (some of `kinds`); `edge` the share whose quiet zone at one end lies
    partly beyond the image edge. `cut_within` (two module positions, the
    inner first) cuts every symbol's image between them, the box clipped to
    the image: an add-on that runs off the edge of a photo. `module_pixels`
    bounds a module's width in image pixels."""
    n = len(bits)
    mw = rng.uniform(*module_pixels)
    if n * mw > 620:
        mw = 620 / n
    if mw < 1.25:
        return None
    length = n * mw
    bar_h = max(10.0, length * rng.uniform(0.12, 0.5))
    quiet = rng.uniform(2, 14) * mw
    pad = rng.uniform(0, 6) * mw
    faults = _hard_faults(rng, hard, kinds)
    digits_h = digits_gap = 0.0
    if "digits" in faults:
        digits_gap = rng.uniform(0.5, 2.0) * mw
        digits_h = max(7.0, bar_h * rng.uniform(0.1, 0.22))
        digit_mask = _digit_mask(length, digits_h, rng)
    pad_below = pad + digits_gap + digits_h
    theta = _angle(rng)
    c, s = np.cos(theta), np.sin(theta)
    plane = np.array([[-quiet, -pad], [length + quiet, -pad], [length + quiet, bar_h + pad_below],
                      [-quiet, bar_h + pad_below]])
    rot = plane @ np.array([[c, s], [-s, c]])
    jitter = rng.uniform(0, 0.07) * length
    dst = rot + np.array([[rng.uniform(-jitter, jitter), rng.uniform(-jitter, jitter)] for _ in range(4)])
    if "steep" in faults:
        dst = _steep(dst, rng)
    margin = rng.uniform(8, 40)
    dst -= dst.min(axis=0) - margin
    h = _homography(plane, dst)
    w_img = int(dst[:, 0].max() + margin)
    h_img = int(dst[:, 1].max() + margin)
    if w_img * h_img > 900 * 900:
        return None
    hinv = np.linalg.inv(h)
    bend = _bend(length, bar_h, rng, distort)
    if "steep" in faults:
        # Bars that lean by 1 to 4 modules from their top to their bottom.
        bend.shear = rng.choice([-1, 1]) * rng.uniform(1, 4) * mw / bar_h
    half = (_photo_half(rng, faded=FADED_HALF in faults)
            if PHOTO_HALF in faults or FADED_HALF in faults else None)
    if half:
        bend.radius, bend.side = half["radius"] * length, half["side"]
        bend.bow = rng.uniform(-0.04, 0.04)
    # The bars' gain in modules: each edge moves out (or in) by half of it.
    gain = rng.choice([-1, 1]) * rng.uniform(0.2, 0.45) if PRINT_GAIN in faults else 0.0
    dark = rng.uniform(0, 110)
    light = rng.uniform(max(dark + 50, 130), 255)
    if "dark" in faults:
        light = rng.uniform(45, 130)
        dark = max(0.0, light - rng.uniform(18, 50))
    ys, xs = np.mgrid[0:h_img, 0:w_img].astype(np.float64)
    acc = np.zeros((h_img, w_img), np.float64)
    bg_level = rng.uniform(0, 255)
    for ox, oy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
        pts = np.stack([xs.ravel() + ox, ys.ravel() + oy], axis=1)
        uv = _apply(hinv, pts)
        u = uv[:, 0].reshape(h_img, w_img)
        v = uv[:, 1].reshape(h_img, w_img)
        inside_label = (u >= -quiet) & (u < length + quiet) & (v >= -pad) & (v < bar_h + pad_below)
        us = bend.to_symbol(u, v)
        inside_bars = (us >= 0) & (us < length) & (v >= 0) & (v < bar_h)
        val = np.where(inside_label, light, bg_level)
        if gain:
            before = bits[np.clip(((us - gain * mw / 2) / mw).astype(np.int64), 0, n - 1)]
            after = bits[np.clip(((us + gain * mw / 2) / mw).astype(np.int64), 0, n - 1)]
            bar = (before | after) if gain > 0 else (before & after)
        else:
            bar = bits[np.clip((us / mw).astype(np.int64), 0, n - 1)]
        val = np.where(inside_bars & (bar == 1), dark, val)
        if digits_h:
            top = bar_h + digits_gap
            row = np.clip(((v - top) / digits_h * digit_mask.shape[0]).astype(np.int64), 0,
                          digit_mask.shape[0] - 1)
            col = np.clip(us.astype(np.int64), 0, digit_mask.shape[1] - 1)
            printed = (us >= 0) & (us < length) & (v >= top) & (v < top + digits_h)
            val = np.where(printed & digit_mask[row, col], dark, val)
        acc += val
    img = acc / 4
    # Background clutter: a few random stripes and blobs outside the label.
    for _ in range(rng.randint(0, 4)):
        x0, y0 = rng.uniform(0, w_img), rng.uniform(0, h_img)
        r = rng.uniform(3, 40)
        blob = ((xs - x0) ** 2 + (ys - y0) ** 2) < r * r
        pts = np.stack([xs[blob] + 0.5, ys[blob] + 0.5], axis=1)
        if len(pts):
            uv = _apply(hinv, pts)
            outside = ~((uv[:, 0] >= -quiet) & (uv[:, 0] < length + quiet) & (uv[:, 1] >= -pad) & (uv[:, 1] < bar_h + pad))
            vals = img[blob]
            vals[outside] = rng.uniform(0, 255)
            img[blob] = vals
    # Uneven light.
    gx, gy = rng.uniform(-0.4, 0.4), rng.uniform(-0.4, 0.4)
    img = img * (1 + gx * (xs / w_img - 0.5) + gy * (ys / h_img - 0.5))
    if "part_blur" in faults:
        centres = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], axis=1)
        u = _apply(hinv, centres)[:, 0].reshape(h_img, w_img)
        img = _part_blur(img, u, length, mw, rng)
    corners = _apply(h, [[0, 0], [length, 0], [length, bar_h], [0, bar_h]])
    if half:
        centres = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], axis=1)
        uv = _apply(hinv, centres)
        u = uv[:, 0].reshape(h_img, w_img)
        v = uv[:, 1].reshape(h_img, w_img)
        inside = (u >= -quiet) & (u < length + quiet) & (v >= -pad) & (v < bar_h + pad_below)
        img = _apply_photo_half(img, u, inside, length, mw, corners, xs, ys, half, rng)
    faulty = distort > 0 and rng.random() < distort
    if faulty and rng.random() < 0.35:
        img = _glare(img, xs, ys, corners, rng)
    pil = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    sigma = rng.choice([0, rng.uniform(0.3, 0.8), rng.uniform(0.5, 1.4)])
    if sigma > 0:
        pil = pil.filter(ImageFilter.GaussianBlur(sigma))
    img = np.asarray(pil).astype(np.float64)
    img += np.random.default_rng(rng.getrandbits(32)).normal(0, rng.uniform(0, 10), img.shape)
    pil = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    if rng.random() < 0.5:
        buf = io.BytesIO()
        pil.save(buf, format="JPEG", quality=rng.randint(25, 95))
        pil = Image.open(io.BytesIO(buf.getvalue())).convert("L")
    image = np.asarray(pil, np.uint8).copy()
    along = (corners[1] - corners[0]) / max(np.linalg.norm(corners[1] - corners[0]), 1e-6)
    across = (corners[3] - corners[0]) / max(np.linalg.norm(corners[3] - corners[0]), 1e-6)
    ja = rng.choice([0.004, 0.012, 0.03]) * length
    jc = rng.choice([0.03, 0.08]) * bar_h
    keypoints = [p + along * rng.gauss(0, ja) + across * rng.gauss(0, jc) for p in corners]
    if faulty:
        keypoints = _askew(keypoints, along, length, rng)
    if digits_h:
        # The box takes in part of the printed line, as a detector's box
        # around a labelled symbol does.
        reach = (digits_gap + digits_h * rng.uniform(0.2, 1.0)) / bar_h
        lower = _apply(h, [[0, bar_h * (1 + reach)], [length, bar_h * (1 + reach)]])
        keypoints[2] = keypoints[2] + (lower[1] - corners[2])
        keypoints[3] = keypoints[3] + (lower[0] - corners[3])
    shift = np.zeros(2)
    if cut_within is not None:
        cut = _edge_cut(image, keypoints, h, length, bar_h, quiet, rng,
                        within=(cut_within[0] * mw, cut_within[1] * mw))
        if cut is None:
            return None
        image, keypoints, shift = cut
    elif edge > 0 and rng.random() < edge:
        cut = _edge_cut(image, keypoints, h, length, bar_h, quiet, rng)
        if cut is None:
            return None
        image, keypoints, shift = cut

    def to_image(modules, across):
        v = across * bar_h
        return _apply(h, [[bend.to_label(u * mw, v), v] for u in modules]) - shift
    return image, keypoints, to_image, sigma / mw


def _askew(keypoints, along, length, rng):
    """A detection box turned a few degrees against the bars, its ends
    short of the outer bars; the strip's margins still hold every bar."""
    k = np.array(keypoints)
    if rng.random() < 0.5:
        cut = [rng.uniform(0, 0.06) * length, rng.uniform(0, 0.06) * length]
        k[[0, 3]] += along * cut[0]
        k[[1, 2]] -= along * cut[1]
    if rng.random() < 0.6:
        a = np.radians(rng.gauss(0, 6))
        c = k.mean(axis=0)
        rot = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
        k = (k - c) @ rot.T + c
    return list(k)


def sample(bits, tokens, name, rng, distort=0.0, symbol_modules=None, hard=0.0,
           kinds=HARD_FAULTS, edge=0.0, cut_within=None, module_pixels=MODULE_PIXELS):
    """(pixels, tokens left to right, reversed, token spans, blur in
    modules, slant) or None; the slant is how far, in strip pixels, the
    first bar's edge moves from the strip's top to its bottom. With
    `symbol_modules` the tokens belong to that many first modules of `bits`
    (the rest is an add-on); `cut_within` as render's."""
    r = render(bits, rng, distort, hard, kinds, edge, cut_within, module_pixels)
    if r is None:
        return None
    image, keypoints, to_image, blur = r
    out = geo.decoder_input(image, keypoints)
    if out is None:
        return None
    pixels, _, _, m, (sx, _) = out
    if hard > 0:
        # A hard fault can turn the engine's choice of scan edge across the
        # bars; such a strip shows no symbol to read, so it is not drawn.
        first, last = to_image([0, len(bits)], 0.5)
        along = (last - first) / max(np.linalg.norm(last - first), 1e-6)
        if abs(m[0] * along[0] + m[1] * along[1]) < 0.8:
            return None
    spans = oned_symbols.token_spans(name, symbol_modules or len(bits), len(tokens))
    ends = to_image([u for span in spans for u in span], 0.5)
    x = (m[0] * ends[:, 0] + m[1] * ends[:, 1] + m[2]) / sx
    top, bottom = to_image([0], 0.0)[0], to_image([0], 1.0)[0]
    strip = [(m[0] * p[0] + m[1] * p[1] + m[2]) / sx for p in (top, bottom)]
    slant = abs(strip[1] - strip[0])
    x = np.sort(x.reshape(-1, 2), axis=1)
    reversed_ = bool(x[0, 0] > x[-3, 0])
    seq = list(reversed(tokens)) if reversed_ else list(tokens)
    # Spans of the tokens from left to right, then the stop token's.
    spans = np.concatenate([x[-3::-1], x[-1:]]) if reversed_ else x[:-1]
    return pixels, seq, reversed_, spans, blur, slant


def _cut_short(keypoints, rng):
    """Moves one or both ends of the box into the symbol, far enough that
    the strip's 10 % margins no longer reach its outer bars."""
    k = np.array(keypoints)
    span = k[1] - k[0]
    if rng.random() < 0.7:
        f = rng.uniform(0.15, 0.45)
        cut = [f, 0.0] if rng.random() < 0.5 else [0.0, f]
    else:
        cut = [rng.uniform(0.12, 0.3), rng.uniform(0.12, 0.3)]
    k[[0, 3]] += span * cut[0]
    k[[1, 2]] -= span * cut[1]
    return list(k)


def _texture(rng):
    """Bars and spaces of random widths: stripes that are no symbol."""
    bits = []
    colour = 1
    while len(bits) < rng.randint(40, 160):
        bits.extend([colour] * rng.choice([1, 1, 2, 2, 3, 4]))
        colour ^= 1
    bits.append(1)
    return np.array(bits, np.uint8), None


def _addons(count, rng):
    """Add-on modules (the gap and the 2- or 5-digit symbol) to put after an
    EAN/UPC symbol."""
    main = oned_symbols.make("ean13", ["123456789012"])[0][0]
    payloads = ["123456789012+" + "".join(rng.choice("0123456789") for _ in range(
        rng.choice([2, 5]))) for _ in range(count)]
    return [bits[len(main):] for _, bits in oned_symbols.module_rows("ean13", payloads)]


EAN_UPC = ("ean13", "upca", "ean8", "upce")


def negative(symbols, addons, rng, distort=0.0):
    """(pixels, format of the symbol or -1, blur in modules, and for an
    add-on strip the main symbol's tokens, reversed and spans as sample()
    gives them) of a strip with no whole symbol to read, or None."""
    bits, tokens, name = symbols[rng.randrange(len(symbols))]
    kind = rng.random()
    if kind < 0.3:
        while name not in EAN_UPC:
            bits, tokens, name = symbols[rng.randrange(len(symbols))]
        combined = np.concatenate([bits, addons[rng.randrange(len(addons))]])
        s = sample(combined, tokens, name, rng, distort, symbol_modules=len(bits))
        if s is None:
            return None
        pixels, seq, rev, spans, blur, _ = s
        return pixels, FORMAT_IDS[name], blur, (seq, rev, spans)
    cut = kind < 0.65
    if 0.65 <= kind < 0.8:
        tail = symbols[rng.randrange(len(symbols))][0]
        tail = np.concatenate([np.zeros(rng.randint(3, 12), np.uint8), tail])
        bits = np.concatenate([bits, tail])
    elif kind >= 0.8:
        bits, name = _texture(rng)
    r = render(bits, rng, distort)
    if r is None:
        return None
    image, keypoints, _, blur = r
    if cut:
        keypoints = _cut_short(keypoints, rng)
    out = geo.decoder_input(image, keypoints)
    if out is None:
        return None
    return out[0], FORMAT_IDS.get(name, -1), blur, None


def write_negative_shard(path, size, seed, distort=0.0):
    rng = random.Random(seed)
    symbols = oned_symbols.pool(int(size * 1.15), seed)
    addons = _addons(64, rng)
    pix, fmts, blurs = [], [], []
    toks = np.full((size, MAX_TOKENS), -1, np.int16)
    lens = np.zeros(size, np.int16)
    revs = np.zeros(size, bool)
    spans = np.zeros((size, MAX_TOKENS + 1, 2), np.float32)
    while len(pix) < size:
        s = negative(symbols, addons, rng, distort)
        if s is None:
            continue
        if s[3] is not None:
            seq, rev, span = s[3]
            i = len(pix)
            toks[i, :len(seq)] = seq
            lens[i], revs[i] = len(seq), rev
            spans[i, :len(span)] = span
        pix.append(s[0])
        fmts.append(s[1])
        blurs.append(s[2])
    tmp = path + ".tmp.npz"
    np.savez(tmp, pixels=np.stack(pix), tokens=toks, lengths=lens, reversed=revs,
             formats=np.array(fmts, np.int8), spans=spans, blur=np.array(blurs, np.float32),
             slant=np.zeros(size, np.float32))
    os.replace(tmp, path)


def _cut_addon(bits, addons, rng):
    """`bits` followed by an add-on, and the module range in which to cut the
    image so that part of the add-on's bars shows and the rest lies beyond
    the edge: from two modules past its first bar to three before its end."""
    addon = addons[rng.randrange(len(addons))]
    first_bar = len(bits) + int(np.argmax(addon))
    combined = np.concatenate([bits, addon])
    return combined, (first_bar + 2, len(combined) - 3)


def write_shard(path, size, seed, distort=0.0, hard=0.0, kinds=HARD_FAULTS, edge=0.0,
                addon_cut=0.0, names=None, module_pixels=MODULE_PIXELS):
    rng = random.Random(seed)
    symbols = oned_symbols.pool(int(size * 1.15), seed, repeats=hard, names=names)
    addons = _addons(64, random.Random(seed + 1)) if addon_cut > 0 else None
    pix, toks, lens, revs, fmts, spans, blurs, slants = [], [], [], [], [], [], [], []
    for bits, tokens, name in symbols:
        if len(pix) >= size:
            break
        if addons and name in EAN_UPC and rng.random() < addon_cut:
            combined, within = _cut_addon(bits, addons, rng)
            s = sample(combined, tokens, name, rng, distort, symbol_modules=len(bits), hard=hard,
                       kinds=kinds, cut_within=within, module_pixels=module_pixels)
        else:
            s = sample(bits, tokens, name, rng, distort, hard=hard, kinds=kinds, edge=edge,
                       module_pixels=module_pixels)
        if s is None:
            continue
        pixels, seq, rev, span, blur, slant = s
        blurs.append(blur)
        slants.append(slant)
        row = np.full(MAX_TOKENS, -1, np.int16)
        row[:len(seq)] = seq
        span_row = np.zeros((MAX_TOKENS + 1, 2), np.float32)
        span_row[:len(span)] = span
        spans.append(span_row)
        pix.append(pixels)
        toks.append(row)
        lens.append(len(seq))
        revs.append(rev)
        fmts.append(FORMAT_IDS[name])
    tmp = path + ".tmp.npz"
    np.savez(tmp, pixels=np.stack(pix), tokens=np.stack(toks), lengths=np.array(lens, np.int16),
             reversed=np.array(revs, bool), formats=np.array(fmts, np.int8), spans=np.stack(spans),
             blur=np.array(blurs, np.float32), slant=np.array(slants, np.float32))
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--shards", type=int, default=100)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--size", type=int, default=1024)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--distort", type=float, default=0.0,
                    help="share of strips with the faults of photographed labels (bent bars, "
                         "glare, a box askew or cut short)")
    ap.add_argument("--hard", type=float, default=0.0,
                    help="share of symbols with the hard faults (part blurred, steep and "
                         "leaning, dark, printed digits in the box) and of digit payloads "
                         "with runs of repeated digits")
    ap.add_argument("--faults", default=",".join(HARD_FAULTS),
                    help="the hard faults to draw from (a held-out set of one kind: --hard 1 "
                         "--faults dark); photo_half, drawn only when named, puts a curved "
                         "label's faults together on one half of the symbol; faded_half (also "
                         "named only) fades and blurs that half further, past telling a digit "
                         "from its other-parity twin; print_gain (named only) prints the bars "
                         "0.2-0.45 modules wider or narrower")
    ap.add_argument("--edge", type=float, default=0.0,
                    help="share of symbols whose quiet zone at one end lies partly beyond the "
                         "image edge, as at the edge of a photo (the box is clipped to the "
                         "image; the engine's warp repeats the edge pixels into the strip)")
    ap.add_argument("--addon-cut", type=float, default=0.0,
                    help="share of EAN/UPC symbols followed by an add-on that the image edge "
                         "cuts, read as the main symbol alone (the add-on cannot be read)")
    ap.add_argument("--negatives", action="store_true",
                    help="strips with no whole symbol to read (see above), to be declined")
    ap.add_argument("--module-pixels", metavar="LO,HI",
                    default=",".join(str(v) for v in MODULE_PIXELS),
                    help="the range of a module's width in image pixels (e.g. 1.6,2.6 for "
                         "symbols of about two pixels a module, whose one-module bars and "
                         "spaces lose most of their contrast)")
    ap.add_argument("--symbologies", metavar="NAME[,NAME]",
                    help="draw only these symbologies (at their weights among themselves), "
                         "e.g. ean13,upca for more strips of one kind than a mixed shard holds")
    args = ap.parse_args()
    if args.negatives and (args.hard or args.edge or args.addon_cut):
        ap.error("--hard, --edge and --addon-cut draw readable strips; they do not go with "
                 "--negatives")
    names = args.symbologies.split(",") if args.symbologies else None
    if names and (args.negatives or any(n not in oned_symbols.FORMATS for n in names)):
        ap.error("--symbologies takes some of " + ",".join(oned_symbols.FORMATS)
                 + " and draws readable strips")
    module_pixels = tuple(float(v) for v in args.module_pixels.split(","))
    if len(module_pixels) != 2 or not 1.25 <= module_pixels[0] <= module_pixels[1]:
        ap.error("--module-pixels takes LO,HI with 1.25 <= LO <= HI")
    kinds = tuple(args.faults.split(","))
    if not kinds or any(k not in HARD_FAULTS + NAMED_ONLY for k in kinds):
        ap.error("--faults takes some of " + ",".join(HARD_FAULTS + NAMED_ONLY))
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.first, args.first + args.shards):
        path = os.path.join(args.out, "shard_%05d.npz" % i)
        if os.path.exists(path):
            continue
        if args.negatives:
            write_negative_shard(path, args.size, args.seed * 1000003 + i, args.distort)
        else:
            write_shard(path, args.size, args.seed * 1000003 + i, args.distort, args.hard, kinds,
                        args.edge, args.addon_cut, names, module_pixels)
        print("wrote", path, flush=True)


if __name__ == "__main__":
    main()
