#!/usr/bin/python3
"""Compares the scan time of several builds of the `scan` tool on one machine
that others share: the builds take turns over the whole image list, ROUNDS
times, pinned to one core; per image the fastest of its rounds counts (the
load of the machine only ever adds time), and the median and sum of those
are printed per build with their ratio to the first build's, and the median
over the images the first build reads nothing from (where an engine pays for
its further attempts).

Usage: /usr/bin/python3 tools/bench/interleaved_scan_times.py CORPUS_DIR ROUNDS \
           SCAN [SCAN ...] [--cpu N]
CORPUS_DIR is searched for .png, .jpg and .webp files; SCAN is a path to a
`scan` binary (run with --json; each image's "ms" is its scan call alone).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def images(root):
    found = []
    for directory, _, names in os.walk(root):
        found += [os.path.join(directory, n) for n in names
                  if n.lower().endswith((".png", ".jpg", ".jpeg", ".webp"))]
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("rounds", type=int)
    parser.add_argument("scans", nargs="+")
    parser.add_argument("--cpu", default="2")
    args = parser.parse_args()
    files = images(args.corpus)
    if not files:
        sys.exit("no .png, .jpg or .webp images under %s" % args.corpus)
    fastest = [{} for _ in args.scans]
    read = set()
    for _ in range(args.rounds):
        for i, scan in enumerate(args.scans):
            out = subprocess.run(["taskset", "-c", args.cpu, scan, "--json"] + files,
                                 capture_output=True, text=True, errors="replace").stdout
            # Only a line feed ends a record: str.splitlines() would also cut
            # at U+0085 and U+2028, which a decoded text may hold unescaped.
            for line in filter(None, out.split("\n")):
                record = json.loads(line)
                if not record.get("done"):
                    if i == 0:
                        read.add(record["file"])
                    continue
                done = record
                best = fastest[i].get(done["file"], float("inf"))
                fastest[i][done["file"]] = min(best, done["ms"])
    for scan, times in zip(args.scans, fastest):
        if not times:
            sys.exit("%s timed no image: does it run?" % scan)
    medians = [statistics.median(f.values()) for f in fastest]
    sums = [sum(f.values()) for f in fastest]
    unread = [[t for name, t in f.items() if name not in read] for f in fastest]
    for scan, median, total, rest in zip(args.scans, medians, sums, unread):
        print("%-50s median %.3f ms  sum %.0f ms  ratio %.3f / %.3f  unread by the first:"
              " %d, median %.3f ms"
              % (scan, median, total, median / medians[0], total / sums[0], len(rest),
                 statistics.median(rest) if rest else float("nan")))


if __name__ == "__main__":
    main()
