#!/usr/bin/python3
"""Why rendered Data Matrix rectangles are classed one-dimensional, image by image.

For each image of a directory made by datamatrix_rectangles.py (bare or in
frames), the detector's best logit of each class at the base pass (its
detections, and the two-dimensional detections a one-dimensional one
suppressed, which the client keeps as faint sightings), the best
two-dimensional logit of the further pass and of the tiles, and whether the
engine reads the symbol and through which attempt (scan_events). Then the
right-class share at the base pass by the symbol's aspect ratio and by its
module size at the model input, and the engine's reads by the attempt that
made them: a rectangle classed one-dimensional is still read where the
rescue that tries the other class's readers on its crops reads it.

Usage (from the repository root, after a Release build in build-rel with the
targets detector_corpus and scan_events):
  /usr/bin/python3 tools/train/rectangle_classes.py RECTANGLES_DIR [--model FILE.tflite]
      [--no-engine] [--list all|misses]
"""
import argparse
import collections
import os
import re
import subprocess

from PIL import Image

INPUT_SIZE = 320
# The text every rendered rectangle holds (datamatrix_rectangles.py).
TEXT = "12"


def detections(bench, directory, model):
    """{(category, name): [(pass, class, logit)]}: the base pass's detections
    ("base"), its faint sightings ("faint"), the further pass's and the
    tiles' detections."""
    cmd = [bench, directory, "--verbose", "--faint", "--engine-passes"]
    if model:
        cmd += ["--model", model]
    out, current = {}, None
    for line in subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines():
        if line.startswith("  "):
            fields = line.split()
            stage = fields[6] if len(fields) > 6 else "base"
            out[current].append((stage, fields[0], float(fields[1])))
        elif " detections" in line:
            category, name = line.split()[:2]
            current = (category, name)
            out[current] = []
    return out


def engine_reads(scan_events, paths):
    """{path: the attempt that read TEXT, or None}: the last decoding or
    rescue event of a scan that returned the text."""
    reads = {}
    for first in range(0, len(paths), 40):
        out = subprocess.run([scan_events] + paths[first:first + 40], check=True,
                             capture_output=True, text=True).stdout
        current, events = None, []
        for line in out.splitlines():
            if not line.startswith("  "):
                current, events = line.split()[0], []
                reads[current] = None
            elif "'%s'" % TEXT in line and line.strip().startswith("->"):
                attempts = [e for e in events if e.startswith(("decoded_with", "rescued_by"))]
                reads[current] = attempts[-1] if attempts else "read"
            else:
                events.append(line.strip())
    return reads


def best(dets, stage, kind):
    logits = [logit for s, k, logit in dets if s == stage and k == kind]
    return max(logits) if logits else None


def shown(value):
    return "    ." if value is None else "%5.2f" % value


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("directory")
    ap.add_argument("--model", default="")
    ap.add_argument("--bench", default="build-rel/bench/detector_corpus")
    ap.add_argument("--scan-events", default="build-rel/bench/scan_events")
    ap.add_argument("--no-engine", action="store_true", help="leave out the engine's reads")
    ap.add_argument("--list", choices=("all", "misses"), default="misses")
    args = ap.parse_args()

    found = detections(args.bench, args.directory, args.model)
    paths = {key: os.path.join(args.directory, *key) for key in found}
    reads = {} if args.no_engine else engine_reads(args.scan_events, sorted(paths.values()))
    rows = []
    for key, dets in sorted(found.items()):
        category, name = key
        rows_cols = category.split("-")[1]
        r, c = map(int, rows_cols.split("x"))
        module, turn = re.match(r"m(\d+)_t([\d.]+)\.png", name).groups()
        size = Image.open(paths[key]).size
        at_input = int(module) * INPUT_SIZE / max(size)
        right = best(dets, "base", "2d") is not None
        rows.append(dict(key=key, ratio=c / r, size=rows_cols, module=int(module),
                         turn=float(turn), at_input=at_input, right=right,
                         base2d=best(dets, "base", "2d"), base1d=best(dets, "base", "1d"),
                         faint2d=best(dets, "faint", "2d"), further2d=best(dets, "further", "2d"),
                         tiles2d=best(dets, "tiles", "2d"),
                         read=reads.get(paths[key]) if reads else None))

    print("ratio size    module turn input px  base 2d  1d  | faint 2d further tiles | engine")
    for row in sorted(rows, key=lambda row: (row["ratio"], row["module"], row["turn"])):
        if args.list == "misses" and row["right"]:
            continue
        print("%5.1f %-7s %6d %4g %8.2f  %s %s | %s %s %s | %s" % (
            row["ratio"], row["size"], row["module"], row["turn"], row["at_input"],
            shown(row["base2d"]), shown(row["base1d"]), shown(row["faint2d"]),
            shown(row["further2d"]), shown(row["tiles2d"]),
            "-" if args.no_engine else (row["read"] or "unread")))

    def table(title, bins):
        counts = collections.defaultdict(lambda: [0, 0])
        for row in rows:
            counts[bins(row)][0] += row["right"]
            counts[bins(row)][1] += 1
        print(title + ": " + ", ".join("%s %d / %d" % (k, *counts[k]) for k in sorted(counts)))

    table("right class at the base pass by aspect ratio",
          lambda row: "under 3" if row["ratio"] < 3 else "3-7" if row["ratio"] < 7 else "7 or more")
    table("by module size at the input (pixels)",
          lambda row: "under 1.5" if row["at_input"] < 1.5 else "1.5-3" if row["at_input"] < 3
          else "3 or more")
    missed = [row for row in rows if not row["right"]]
    print("classed one-dimensional or missed: %d of %d; a two-dimensional detection over the "
          "threshold suppressed by a one-dimensional one: %d" % (
              len(missed), len(rows),
              sum(row["faint2d"] is not None and row["faint2d"] > 0 for row in missed)))
    if not args.no_engine:
        attempts = collections.Counter(row["read"] or "unread" for row in rows)
        print("engine: %d of %d read; by attempt: %s" % (
            len(rows) - attempts["unread"], len(rows),
            ", ".join("%s %d" % kv for kv in attempts.most_common())))
        attempts = collections.Counter(row["read"] or "unread" for row in missed)
        print("  of those classed one-dimensional or missed: %s" %
              ", ".join("%s %d" % kv for kv in attempts.most_common()))


if __name__ == "__main__":
    main()
