"""Checks oned_geometry's decoder input against the library's own geometry
(the oned_strip_tool binary) on rendered samples.

Run: /usr/bin/python3 oned_geometry_check.py BUILD_DIR/src/pelindor/deep_learning/mobile/decoder/oned_strip_tool [--count N]
"""
import argparse
import random
import struct
import subprocess

import numpy as np

import oned_geometry as geo
import oned_strips
import oned_symbols


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--count", type=int, default=50)
    args = ap.parse_args()
    rng = random.Random(5)
    symbols = oned_symbols.pool(args.count * 2, 11)
    checked = exact = 0
    worst = 0
    for bits, _, _ in symbols:
        if checked >= args.count:
            break
        r = oned_strips.render(bits, rng)
        if r is None:
            continue
        image, keypoints, _, _ = r
        out = geo.decoder_input(image, keypoints)
        if out is None:
            continue
        pixels, _, index, _, _ = out
        h, w = image.shape
        blob = struct.pack("<ii", w, h) + image.tobytes()
        blob += np.array(keypoints, np.float32).reshape(-1).tobytes() + struct.pack("<i", index)
        res = subprocess.run([args.tool], input=blob, capture_output=True, check=True)
        theirs = np.frombuffer(res.stdout, np.uint8).reshape(32, 704)
        diff = np.abs(theirs.astype(int) - pixels.astype(int))
        checked += 1
        exact += int(diff.max() == 0)
        worst = max(worst, int(diff.max()))
    print("%d samples, %d identical, largest difference %d" % (checked, exact, worst))


if __name__ == "__main__":
    main()
