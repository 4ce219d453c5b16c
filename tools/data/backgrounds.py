"""Collects gray photo backgrounds from installed wallpaper packages.

Run: /usr/bin/python3 backgrounds.py OUT.npz
Each wallpaper contributes its largest image, scaled to at most 1600 pixels
on its long side.
"""
import glob
import os
import sys

import numpy as np
from PIL import Image

ROOTS = ["/usr/share/wallpapers", "/usr/share/backgrounds"]
EXTENSIONS = (".jpg", ".jpeg", ".png", ".webp")


def _candidates():
    best = {}
    for root in ROOTS:
        for path in glob.glob(os.path.join(root, "**", "*"), recursive=True):
            if not path.lower().endswith(EXTENSIONS) or "screenshot" in path:
                continue
            key = path.split("/contents/")[0] if "/contents/" in path else path
            size = os.path.getsize(path)
            if size > best.get(key, ("", 0))[1]:
                best[key] = (path, size)
    return sorted(p for p, _ in best.values())


def main():
    images = []
    for path in _candidates():
        try:
            img = Image.open(path)
            img.draft("L", (1600, 1600))
            img = img.convert("L")
        except OSError:
            continue
        img.thumbnail((1600, 1600))
        images.append(np.array(img))
        print(path, images[-1].shape, flush=True)
    np.savez(sys.argv[1], *images)


if __name__ == "__main__":
    main()
