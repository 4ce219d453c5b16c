#!/usr/bin/python3
"""The one-dimensional images of a corpus that the classical readers miss,
and the strips the engine hands the neural 1-D decoder on them: what the
decoder would have to read for the engine to read more with it than
without it.

The engine runs once with the decoder declining everything (so only the
classical readers read); every one-dimensional image it misses goes through
oned_engine_scan --dump-strips again, whose strips land in OUT/IMAGE/ (N.pgm
and strips.txt, "N accepted format text"). One line per missed image: its
path, the expected text, how many strips the decoder was given and what it
accepted.

Usage: /usr/bin/python3 tools/bench/oned_missed_strips.py CORPUS SCAN_TOOL OUT [--models=DIR]
  SCAN_TOOL is build-rel/bench/oned_engine_scan; without --models the
  embedded models answer.
"""
import os

from oned_strip_dumps import ONE_D, argument_parser, dump_strips, scorer


def main():
    ap = argument_parser()
    ap.add_argument("out")
    args = ap.parse_args()
    score = scorer(args.scorer)
    cases = [c for c in score.corpus(args.corpus) if c[0].startswith(ONE_D)]
    classical = score.Runner("cmd:%s --json --decline-oned" % args.scan_tool).run_batch(
        [path for _, path, _ in cases])[0]
    missed = asked = 0
    for category, path, expected in cases:
        want = score.norm(category, expected)
        if any(score.norm(category, g) == want for g in classical.get(path) or []):
            continue
        missed += 1
        name = os.path.relpath(path, args.corpus).replace("/", "_").rsplit(".", 1)[0]
        dump = os.path.join(args.out, name)
        os.makedirs(dump, exist_ok=True)
        lines = dump_strips(args.scan_tool, args.models, path, dump)
        asked += bool(lines)
        answers = ["%s:%s" % (f[2], f[3] if len(f) > 3 else "") for f in lines if f[1] == "1"]
        print("%-40s expected %-24s strips %d  accepted %s" % (
            os.path.relpath(path, args.corpus), want[:24], len(lines),
            ", ".join(answers) if answers else "-"), flush=True)
    print("one-dimensional images %d  missed by the classical readers %d  "
          "the decoder asked on %d" % (len(cases), missed, asked))


if __name__ == "__main__":
    main()
