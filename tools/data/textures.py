"""Procedural textured surfaces without any code on them, for hard negatives.

The detector's two-dimensional scores land on regular, busy surfaces: printed
text, ruled grids and tables, woven fabric, foliage, floor and wall tiles,
perforated panels. Each maker here draws one such surface at a given canvas
size with its own feature size drawn wide (about 1 to 12 detector-input
pixels once the scene is reduced), so a scene made from it is a barcode-free
frame that looks the most like a code.
"""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-"


def _feature(maker, w, h, lo=1.0, hi=12.0):
    """A feature size in canvas pixels that reaches the detector at lo..hi pixels."""
    scale = max(w, h) / 320.0
    return math.exp(maker.uniform(math.log(lo), math.log(hi))) * scale


def _levels(maker):
    dark = maker.uniform(0, 110)
    return dark, maker.uniform(max(dark + 40, 120), 250)


def text_page(maker, w, h):
    """A page of small print: columns of lines of random letters."""
    dark, light = _levels(maker)
    img = Image.new("L", (w, h), int(light))
    draw = ImageDraw.Draw(img)
    size = max(6, int(_feature(maker, w, h, 2, 8)))
    font = maker.font(size)
    columns = int(maker.rng.integers(1, 4))
    col_w = w // columns
    for c in range(columns):
        y = int(maker.uniform(0, size))
        while y < h:
            chars = max(1, int(col_w / (size * 0.55)))
            line = "".join(maker.rng.choice(list(_LETTERS), size=chars))
            draw.text((c * col_w + size // 2, y), line, fill=int(dark), font=font)
            y += int(size * maker.uniform(1.1, 1.6))
    return np.asarray(img, np.float32)


def grid(maker, w, h):
    """Graph paper, tables and forms: ruled lines both ways, sometimes with entries."""
    dark, light = _levels(maker)
    img = Image.new("L", (w, h), int(light))
    draw = ImageDraw.Draw(img)
    step_x = max(3.0, _feature(maker, w, h, 2, 20))
    step_y = step_x * (1 if maker.chance(0.5) else maker.uniform(0.3, 3))
    width = max(1, int(step_x * maker.uniform(0.03, 0.25)))
    x = maker.uniform(0, step_x)
    while x < w:
        draw.line((int(x), 0, int(x), h), fill=int(dark), width=width)
        x += step_x
    y = maker.uniform(0, step_y)
    while y < h:
        draw.line((0, int(y), w, int(y)), fill=int(dark), width=width)
        y += step_y
    if maker.chance(0.4) and step_y >= 8:
        font = maker.font(max(6, int(step_y * 0.6)))
        for _ in range(int(w * h / (step_x * step_y) * maker.uniform(0.05, 0.4))):
            cx = int(maker.rng.integers(0, max(1, w // int(step_x))) * step_x)
            cy = int(maker.rng.integers(0, max(1, h // int(step_y))) * step_y)
            digits = "".join(maker.rng.choice(list("0123456789"), size=int(maker.rng.integers(1, 5))))
            draw.text((cx + width + 1, cy + width), digits, fill=int(dark), font=font)
    return np.asarray(img, np.float32)


def fabric(maker, w, h):
    """Woven cloth: threads over and under each other, with a twill or plain weave."""
    period = max(2.0, _feature(maker, w, h, 1, 8))
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    angle = maker.uniform(0, math.pi)
    u = (xx * math.cos(angle) + yy * math.sin(angle)) / period
    v = (-xx * math.sin(angle) + yy * math.cos(angle)) / period
    shift = int(maker.rng.integers(0, 3))  # 0 plain, 1-2 twill
    over = ((np.floor(u) + np.floor(v) * (1 + shift)) % 2) > 0
    warp = np.cos(2 * math.pi * v) ** 2
    weft = np.cos(2 * math.pi * u) ** 2
    surface = np.where(over, warp, weft)
    dark, light = _levels(maker)
    canvas = dark + (light - dark) * surface
    canvas += maker.smooth_noise(w, h) * maker.uniform(0.1, 0.5)
    return canvas.astype(np.float32)


def foliage(maker, w, h):
    """Leaves and branches: many overlapping ellipses of varied shade, size and turn."""
    img = Image.new("L", (w, h), int(maker.uniform(20, 120)))
    draw = ImageDraw.Draw(img)
    leaf = _feature(maker, w, h, 3, 20)
    count = int(min(6000, 3 * w * h / (leaf * leaf)))
    for _ in range(count):
        cx, cy = maker.uniform(0, w), maker.uniform(0, h)
        a = leaf * maker.uniform(0.5, 1.5)
        b = a * maker.uniform(0.25, 0.6)
        turn = maker.uniform(0, math.pi)
        points = []
        for k in range(10):
            t = 2 * math.pi * k / 10
            x, y = a * math.cos(t), b * math.sin(t)
            points.append((cx + x * math.cos(turn) - y * math.sin(turn),
                           cy + x * math.sin(turn) + y * math.cos(turn)))
        draw.polygon(points, fill=int(maker.uniform(10, 230)))
    if maker.chance(0.5):
        img = img.filter(ImageFilter.GaussianBlur(maker.uniform(0.5, 2)))
    return np.asarray(img, np.float32)


def tiles(maker, w, h):
    """Floor and wall tiles: a square, brick or checkered laying with grout lines."""
    size = max(4.0, _feature(maker, w, h, 3, 30))
    grout = max(1, int(size * maker.uniform(0.03, 0.15)))
    kind = maker.rng.integers(3)
    grout_level = maker.uniform(30, 230)
    base = maker.uniform(60, 220)
    img = Image.new("L", (w, h), int(grout_level))
    draw = ImageDraw.Draw(img)
    tall = size * (0.5 if kind == 1 else 1.0)
    for row in range(int(h / tall) + 2):
        offset = (size / 2 if kind == 1 and row % 2 else 0)
        for col in range(-1, int(w / size) + 2):
            x0, y0 = col * size + offset, row * tall
            if kind == 2:
                shade = base if (row + col) % 2 else 255 - base
            else:
                shade = base + maker.uniform(-20, 20)
            draw.rectangle((int(x0) + grout, int(y0) + grout, int(x0 + size) - 1, int(y0 + tall) - 1),
                           fill=int(np.clip(shade, 0, 255)))
    canvas = np.asarray(img, np.float32)
    return canvas + maker.smooth_noise(w, h) * maker.uniform(0.0, 0.3)


def perforated(maker, w, h):
    """Perforated metal, speaker grilles, keyboards: a regular lattice of holes or keys."""
    pitch = max(3.0, _feature(maker, w, h, 2, 16))
    hole = pitch * maker.uniform(0.3, 0.8)
    dark, light = _levels(maker)
    back, front = (light, dark) if maker.chance(0.5) else (dark, light)
    img = Image.new("L", (w, h), int(back))
    draw = ImageDraw.Draw(img)
    staggered = maker.chance(0.5)
    square = maker.chance(0.3)
    for row in range(int(h / pitch) + 1):
        offset = pitch / 2 if staggered and row % 2 else 0
        for col in range(int(w / pitch) + 1):
            x, y = col * pitch + offset, row * pitch
            box = (int(x), int(y), int(x + hole), int(y + hole))
            (draw.rectangle if square else draw.ellipse)(box, fill=int(front))
    return np.asarray(img, np.float32)


MAKERS = (text_page, grid, fabric, foliage, tiles, perforated)


def texture(maker, w, h):
    """One textured surface of `w` x `h`, turned by any angle, float32 gray."""
    pad = int(0.5 * max(w, h)) + 2
    surface = MAKERS[maker.rng.integers(len(MAKERS))](maker, w + 2 * pad, h + 2 * pad)
    turned = Image.fromarray(np.clip(surface, 0, 255).astype(np.uint8)).rotate(
        maker.uniform(0, 360), resample=Image.BILINEAR)
    return np.asarray(turned, np.float32)[pad:pad + h, pad:pad + w].copy()
