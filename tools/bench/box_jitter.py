#!/usr/bin/python3
"""Lists the images of a corpus whose texts change when every detection box
is moved a little (bench/jittered_scan: shifted by up to --shift pixels,
scaled by up to --scale about its centre, a few fixed seeds). A read that
flips with a box a pixel or two off hangs on the detector's exact box, and
a camera frame a moment later moves every box by about as much.

Usage: /usr/bin/python3 tools/bench/box_jitter.py SCORER_DIR CORPUS BIN [--seeds 1,2,3]
           [--shift 2] [--scale 0.03] [--jobs N]
  SCORER_DIR: the directory of the corpus scorer (score.py), whose corpus
  reader and text normalisation say which images there are and which text
  is right.
  BIN: build-rel/bench/jittered_scan (of the build whose engine is judged).

Prints, per image whose texts differ from the unmoved boxes' on some seed,
the seeds it reads right on and the wrong texts (not the expected one)
that only moved boxes gave, then a summary line: images read right with
the boxes as found, read right on every seed, whose texts differ, and with
a wrong text that only moved boxes gave.
"""
import argparse
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def scan(binary, seeds, shift, scale, paths):
    out = subprocess.run([binary, "--seeds", ",".join(map(str, seeds)), "--shift", str(shift),
                          "--scale", str(scale)] + paths,
                         capture_output=True, check=False).stdout.decode()
    texts = {}
    for line in out.splitlines():
        fields = line.split("\t")
        texts[(fields[0], int(fields[1]))] = tuple(
            sorted(bytes.fromhex(f.split(":", 1)[1]) for f in fields[2:] if ":" in f))
    return texts


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("scorer_dir")
    parser.add_argument("corpus")
    parser.add_argument("binary")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--shift", type=float, default=2)
    parser.add_argument("--scale", type=float, default=0.03)
    parser.add_argument("--jobs", type=int, default=1)
    args = parser.parse_args()
    sys.path.insert(0, args.scorer_dir)
    import score

    seeds = [0] + [int(s) for s in args.seeds.split(",")]
    cases = list(score.corpus(args.corpus, None))
    chunks = [[c[1] for c in cases[i:i + 20]] for i in range(0, len(cases), 20)]
    texts = {}
    with ThreadPoolExecutor(args.jobs) as pool:
        for part in pool.map(lambda c: scan(args.binary, seeds, args.shift, args.scale, c),
                             chunks):
            texts.update(part)

    read_found = read_all = flips = wrong_moved = 0
    root = args.corpus.rstrip("/") + "/"
    for category, path, expected in cases:
        want = None if category.startswith("falsepositives") else score.norm(category, expected)
        got = [texts.get((path, seed), ()) for seed in seeds]
        right = [want is not None and any(score.norm(category, t) == want for t in g)
                 for g in got]
        wrongs = sorted({t for g in got[1:] for t in g
                         if score.norm(category, t) != want and t not in got[0]})
        read_found += right[0]
        read_all += all(right)
        wrong_moved += bool(wrongs)
        if len(set(got)) == 1:
            continue
        flips += 1
        print("%s  right with boxes as found: %s  right on seeds: %s%s" % (
            path.replace(root, ""), "yes" if right[0] else "no",
            ",".join(str(s) for s, r in zip(seeds[1:], right[1:]) if r) or "none",
            "  wrong only when moved: " + ", ".join(repr(t)[:60] for t in wrongs) if wrongs else ""))
    print("images %d  read with boxes as found %d  read on every seed %d  texts differ on %d"
          "  wrong only when moved %d" % (len(cases), read_found, read_all, flips, wrong_moved))


if __name__ == "__main__":
    main()
