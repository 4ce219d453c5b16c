"""Writes held-out strips for the C++ decoder benchmark: OUT/strips.bin (the
704 x 32 strips back to back) and OUT/labels.txt (per strip: symbology,
whether the strip shows the code reversed, the token count and the tokens
in reading order). --split names the shard directory under --data:
heldout (plain strips), photo_heldout (every strip with the faults of
photographed labels) or neg_heldout (strips with no whole symbol, written
by oned_strips.py --negatives: every text read there is wrong; their
textures, which come from no symbology, count as "none"). --reversed writes
each strip with its rows reversed (the direction flag flipped), so that the
bench run with --no-confirmation on both dumps tells how often each end of
the same strip reads it.

Run: /usr/bin/python3 oned_heldout_dump.py OUT [--data /work/data/oned] [--split heldout]
        [--count N] [--reversed]
"""
import argparse
import glob
import os

import numpy as np

FORMATS = ["code128", "code39", "code93", "itf", "ean13", "upca", "ean8", "upce"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--data", default="/work/data/oned")
    ap.add_argument("--split", default="heldout")
    ap.add_argument("--count", type=int, default=2048)
    ap.add_argument("--reversed", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    written = 0
    with open(os.path.join(args.out, "strips.bin"), "wb") as strips, \
            open(os.path.join(args.out, "labels.txt"), "w") as labels:
        for path in sorted(glob.glob(os.path.join(args.data, args.split, "shard_*.npz"))):
            if ".tmp" in path:
                continue
            # Each array once: indexing the file's arrays reads the whole
            # array again at every index.
            with np.load(path) as z:
                d = {k: z[k] for k in ("pixels", "tokens", "lengths", "reversed", "formats")}
            for i in range(len(d["lengths"])):
                if written >= args.count:
                    break
                seq = d["tokens"][i][: d["lengths"][i]].tolist()
                rev = bool(d["reversed"][i])
                reading = seq[::-1] if rev else seq
                pixels = d["pixels"][i][:, ::-1] if args.reversed else d["pixels"][i]
                strips.write(np.ascontiguousarray(pixels, np.uint8).tobytes())
                name = FORMATS[d["formats"][i]] if d["formats"][i] >= 0 else "none"
                labels.write("%s %d %d %s\n" % (name, rev != args.reversed, len(reading),
                                                " ".join(map(str, reading))))
                written += 1
    print("wrote", written, "strips")


if __name__ == "__main__":
    main()
