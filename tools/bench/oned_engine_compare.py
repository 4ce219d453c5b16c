#!/usr/bin/python3
"""Sums a corpus scorer result (tools score.py --json) for the 1-D question:
per engine, the one-dimensional images read and the wrong results (results
that are not the expected content, over every category, false-positive
images included).

Usage: /usr/bin/python3 tools/bench/oned_engine_compare.py RESULT.json
Make RESULT.json with, in one run of the scorer:
  score.py CORPUS "cmd:build-rel/bench/oned_engine_scan --json" \\
      "cmd:build-rel/bench/oned_engine_scan --json --decline-oned" --json RESULT.json
"""
import json
import sys

ONE_D = ("codabar", "code128", "code39", "code93", "ean13", "ean8", "itf", "upca", "upce")


def main():
    result = json.load(open(sys.argv[1]))
    print("%-50s %10s %8s %8s" % ("engine", "1-D read", "of", "wrong"))
    for engine, r in result.items():
        read = total = wrong = 0
        for category, (ok, n, fp) in r["per"].items():
            wrong += fp
            if category.startswith(ONE_D):
                read += ok
                total += n
        print("%-50s %10d %8d %8d" % (engine[-50:], read, total, wrong))


if __name__ == "__main__":
    main()
