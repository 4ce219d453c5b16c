#!/usr/bin/python3
"""What the neural 1-D decoder answers on the strips the engine cuts from
real images: every one-dimensional image of a corpus goes through
oned_engine_scan --dump-strips, and each text the decoder accepts is
compared with the image's expected content (under the scorer's conventions).
A synthetic held-out score says little about these strips (real detections
are slanted, curved, glared and cut short more often than the generator's),
so this is where a candidate's wrong texts show before the engine runs.

Usage: /usr/bin/python3 tools/bench/oned_real_strips.py CORPUS SCAN_TOOL [--models=DIR]
  SCAN_TOOL is build-rel/bench/oned_engine_scan; without --models the
  embedded models answer.
"""
import os
import tempfile

from oned_strip_dumps import ONE_D, argument_parser, dump_strips, scorer


def main():
    ap = argument_parser()
    args = ap.parse_args()
    score = scorer(args.scorer)
    strips = accepted = right = images = 0
    wrong = []
    with tempfile.TemporaryDirectory() as work:
        for n, (category, path, expected) in enumerate(score.corpus(args.corpus)):
            if not category.startswith(ONE_D):
                continue
            images += 1
            dump = os.path.join(work, str(n))
            os.mkdir(dump)
            want = score.norm(category, expected)
            for fields in dump_strips(args.scan_tool, args.models, path, dump):
                strips += 1
                if fields[1] != "1":
                    continue
                accepted += 1
                text = fields[3] if len(fields) > 3 else ""
                if score.norm(category, text.encode()) == want:
                    right += 1
                else:
                    wrong.append((path, want, text))
    print("images %d  strips %d  accepted %d  right %d  wrong %d" % (
        images, strips, accepted, right, len(wrong)))
    for path, want, text in wrong:
        print("wrong: %s expected %s read %s" % (path, want, text))


if __name__ == "__main__":
    main()
