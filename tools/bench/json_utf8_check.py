#!/usr/bin/python3
"""Checks that the scan tool's --json output is strictly valid UTF-8 text over
a whole corpus: every line decodes as UTF-8 without errors, parses as JSON,
and its "text" and "display" values are Unicode text that encodes back to
UTF-8 (no lone surrogates standing for raw bytes). "raw_hex" must be
hexadecimal. Prints a summary; exits 1 on the first kind of failure found.

Usage: /usr/bin/python3 tools/bench/json_utf8_check.py CORPUS_DIR [SCAN_TOOL]
(SCAN_TOOL defaults to build-rel/cli/scan)
"""
import json
import os
import string
import subprocess
import sys

IMAGE_EXTS = (".png", ".jpg", ".jpeg", ".webp", ".pgm")


def images(root):
    for dirpath, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if name.lower().endswith(IMAGE_EXTS):
                yield os.path.join(dirpath, name)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    tool = sys.argv[2] if len(sys.argv) > 2 else "build-rel/cli/scan"
    paths = list(images(root))
    out = subprocess.run([tool, "--json"] + paths, stdout=subprocess.PIPE, check=False).stdout
    barcodes = done = 0
    failures = []
    for number, raw in enumerate(out.splitlines(), 1):
        try:
            line = raw.decode("utf-8", "strict")
            record = json.loads(line)
        except ValueError as error:
            failures.append("line %d: %s" % (number, error))
            continue
        if record.get("done"):
            done += 1
            continue
        barcodes += 1
        for key in ("text", "display"):
            value = record.get(key)
            if value is None:
                continue
            try:
                value.encode("utf-8", "strict")
            except UnicodeEncodeError as error:
                failures.append("%s %s: %s" % (record.get("file"), key, error))
        if not all(c in string.hexdigits for c in record.get("raw_hex", "?")):
            failures.append("%s raw_hex: not hexadecimal" % record.get("file"))
    print("%d images, %d finished, %d barcodes, %d failures" % (len(paths), done, barcodes,
                                                                len(failures)))
    for failure in failures[:20]:
        print("  " + failure)
    sys.exit(1 if failures or done != len(paths) else 0)


if __name__ == "__main__":
    main()
