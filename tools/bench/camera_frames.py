#!/usr/bin/python3
"""Builds a camera-frame corpus from an image corpus: each image is placed at
a random spot of a 1920x1080 gray frame cut from a real photo (the installed
Debian wallpapers), as a code seen in a live camera preview. The expected
contents are copied beside the frames, so tools/score.py scores them as it
scores the source corpus. `placements.tsv` in OUT_DIR records where each
image went (category/frame name, then x, y, width and height in the frame),
for tools that ask what a detector found at that spot.

Usage: /usr/bin/python3 tools/bench/camera_frames.py SOURCE_CORPUS OUT_DIR [--seed N]
Needs python3-pil and at least one wallpaper package (plasma-workspace-wallpapers,
gnome-backgrounds).
"""
import argparse
import glob
import os
import random
import shutil

from PIL import Image

FRAME = (1920, 1080)
IMAGE_EXTS = (".png", ".jpg", ".jpeg", ".webp", ".pgm")
WALLPAPER_DIRS = ("/usr/share/wallpapers", "/usr/share/backgrounds")


def wallpapers():
    found = []
    for root in WALLPAPER_DIRS:
        for ext in ("png", "jpg", "jpeg", "webp"):
            found += glob.glob(os.path.join(root, "**", "*." + ext), recursive=True)
    found = [p for p in found if "screenshot" not in os.path.basename(p)]
    if not found:
        raise SystemExit("no wallpapers found under " + " or ".join(WALLPAPER_DIRS))
    return sorted(found)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    papers = wallpapers()
    cache = {}
    placements = []
    for category in sorted(os.listdir(args.source)):
        src_dir = os.path.join(args.source, category)
        if not os.path.isdir(src_dir):
            continue
        out_dir = os.path.join(args.out, category)
        os.makedirs(out_dir, exist_ok=True)
        for name in sorted(os.listdir(src_dir)):
            stem, ext = os.path.splitext(name)
            src = os.path.join(src_dir, name)
            if ext.lower() not in IMAGE_EXTS:
                shutil.copyfile(src, os.path.join(out_dir, name))
                continue
            paper = rng.choice(papers)
            if paper not in cache:
                if len(cache) > 8:
                    cache.pop(next(iter(cache)))
                cache[paper] = Image.open(paper).convert("L")
                cache[paper].load()
            photo = cache[paper]
            frame = frame_from_image(photo, rng)
            code = Image.open(src).convert("L")
            # Images larger than the frame are reduced to fit it.
            fit = min(1.0, FRAME[0] / code.width, FRAME[1] / code.height)
            if fit < 1.0:
                code = code.resize((max(1, int(code.width * fit)), max(1, int(code.height * fit))),
                                   Image.BILINEAR)
            x = rng.randint(0, FRAME[0] - code.width)
            y = rng.randint(0, FRAME[1] - code.height)
            frame.paste(code, (x, y))
            frame.save(os.path.join(out_dir, stem + ".png"), compress_level=1)
            placements.append("%s/%s.png\t%d\t%d\t%d\t%d\n" % (category, stem, x, y,
                                                                code.width, code.height))
    with open(os.path.join(args.out, "placements.tsv"), "w") as out:
        out.writelines(placements)


def frame_from_image(photo, rng):
    """A random 16:9 cut of the photo, at least 1920x1080 of it when the photo
    is that large, scaled to the frame size."""
    scale = max(FRAME[0] / photo.width, FRAME[1] / photo.height) * rng.uniform(1.0, 1.6)
    cut_w = min(photo.width, round(FRAME[0] / scale))
    cut_h = min(photo.height, round(FRAME[1] / scale))
    x = rng.randint(0, photo.width - cut_w)
    y = rng.randint(0, photo.height - cut_h)
    return photo.crop((x, y, x + cut_w, y + cut_h)).resize(FRAME, Image.BILINEAR)


if __name__ == "__main__":
    main()
