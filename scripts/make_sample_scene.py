#!/usr/bin/python3
"""Makes the sample scene of the README: several barcodes printed on labels
on a desk-like background, seen slightly rotated and in perspective, with
uneven light, blur, noise and JPEG loss, as a phone camera would give it.

Usage: /usr/bin/python3 scripts/make_sample_scene.py OUT.jpg
Needs the zint command line tool, python3-numpy and python3-pil.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 1280, 960

# (zint symbology, payload, extra zint options, scale, label centre, angle)
CODES = [
    ("QRCODE", "https://example.com/pelindor", [], 2, (230, 220), 8),
    ("CODE128", "PEL-2026-0042", ["--height=30"], 1, (800, 180), -5),
    ("EANX", "4006381333931", ["--height=40"], 1.5, (280, 700), 4),
    ("DATAMATRIX", "Lot 7781 / 2026-12", [], 3, (1070, 640), -12),
    ("PDF417", "Sample PDF417 label 0123456789", [], 1, (700, 470), 3),
]


def render(symbology, data, options, scale, workdir, index):
    path = os.path.join(workdir, f"code{index}.png")
    subprocess.run(["zint", f"--barcode={symbology}", f"--data={data}",
                    f"--scale={scale}", "--whitesp=6", "--vwhitesp=6", "--notext",
                    f"--output={path}"] + options, check=True, capture_output=True)
    return Image.open(path).convert("L")


def background(rng):
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    base = 110 + 50 * (x / WIDTH) + 25 * np.sin(y / 170.0)
    grain = rng.normal(0, 6, (HEIGHT // 8, WIDTH // 8)).astype(np.float32)
    grain = np.array(Image.fromarray(grain).resize((WIDTH, HEIGHT), Image.BICUBIC))
    image = Image.fromarray(np.clip(base + grain, 0, 255).astype(np.uint8))
    draw = ImageDraw.Draw(image)
    for _ in range(12):
        x0, y0 = rng.integers(0, WIDTH), rng.integers(0, HEIGHT)
        draw.rectangle([x0, y0, x0 + rng.integers(40, 300), y0 + rng.integers(20, 120)],
                       outline=int(rng.integers(40, 200)), width=2)
    for _ in range(25):
        x0, y0 = rng.integers(0, WIDTH - 200), rng.integers(0, HEIGHT - 20)
        draw.text((x0, y0), "invoice 12/2026 qty 4 ref A-77", fill=int(rng.integers(20, 90)))
    return image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = np.random.default_rng(2026)
    scene = background(rng)
    with tempfile.TemporaryDirectory() as workdir:
        for index, (symbology, data, options, scale, centre, angle) in enumerate(CODES):
            code = render(symbology, data, options, scale, workdir, index)
            label = Image.new("L", (code.width + 30, code.height + 30), 232)
            label.paste(code, (15, 15))
            mask = Image.new("L", label.size, 255)
            label = label.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=0)
            mask = mask.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=0)
            scene.paste(label, (centre[0] - label.width // 2, centre[1] - label.height // 2), mask)
    # A mild perspective, as from a phone held at a slant.
    scene = scene.transform((WIDTH, HEIGHT), Image.PERSPECTIVE,
                            (1.02, 0.03, -20, 0.01, 1.0, -10, 2e-5, 1e-5),
                            resample=Image.BICUBIC, fillcolor=90)
    pixels = np.asarray(scene).astype(np.float32)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    light = 0.8 + 0.25 * np.exp(-(((x - 400) / 700) ** 2 + ((y - 300) / 600) ** 2))
    pixels = pixels * light + rng.normal(0, 3, pixels.shape)
    scene = Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))
    scene = scene.filter(ImageFilter.GaussianBlur(0.8))
    scene.save(sys.argv[1], quality=88)


if __name__ == "__main__":
    main()
