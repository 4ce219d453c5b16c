#!/usr/bin/python3
"""Lists, image by image, where engines differ on a corpus: for each engine
whether it read the expected text and which other texts it returned. Run it
with the engines with and without the 1-D decoder (--decline-oned) to see
which images the decoder reads that the classical readers miss, and where
its accepted text replaces a right classical read by a wrong one.

Usage: /usr/bin/python3 tools/bench/oned_engine_images.py SCORER_DIR CORPUS ENGINE...
  SCORER_DIR: the directory of the corpus scorer (score.py), whose corpus
  reader, runner and text normalisation are used, so that "read" means
  what it means in the scorer.
  ENGINE: as for the scorer, e.g.
    "cmd:build-rel/bench/oned_engine_scan --json --models=DIR"
    "cmd:build-rel/bench/oned_engine_scan --json --decline-oned"
"""
import sys


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    scorer_dir, root, engines = sys.argv[1], sys.argv[2], sys.argv[3:]
    sys.path.insert(0, scorer_dir)
    import score
    cases = list(score.corpus(root, None))
    results = [score.Runner(e).run_batch([c[1] for c in cases])[0] for e in engines]

    def outcome(category, expected, got):
        got = got or []
        if category.startswith("falsepositives"):
            return False, tuple(got)
        want = score.norm(category, expected)
        return (any(score.norm(category, g) == want for g in got),
                tuple(g for g in got if score.norm(category, g) != want))

    for category, path, expected in cases:
        outcomes = [outcome(category, expected, r.get(path)) for r in results]
        if len(set(outcomes)) == 1:
            continue
        print(path.replace(root.rstrip("/") + "/", ""), "expected", repr(expected)[:60])
        for engine, (read, wrong) in zip(engines, outcomes):
            print("   %-8s %-48s %s" % ("read" if read else "missed", engine[-48:],
                                        "wrong: " + ", ".join(map(repr, wrong)) if wrong else ""))


if __name__ == "__main__":
    main()
