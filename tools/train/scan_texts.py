#!/usr/bin/python3
"""The texts a scan tool reads, image by image, and where two tools differ.

  scan_texts.py read SCAN DIR OUT.json   per image under DIR, the sorted
                                          (format, text) pairs `SCAN --json` reports
  scan_texts.py diff BASE.json CAND.json  the images whose texts differ, and the
                                          images with any text in each

A corpus score counts images per category; this says which images a
candidate gains or loses, which the counts can hide (a read lost on one
image and gained on another of the same category).
"""
import glob
import json
import subprocess
import sys

IMAGES = (".png", ".jpg", ".jpeg", ".webp")
BATCH = 200


def parse_results(text):
    """{file: sorted [(format, text)]} from the scan tool's JSON lines protocol."""
    out, current = {}, []
    decoder, pos = json.JSONDecoder(strict=False), 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text):
            return out
        record, pos = decoder.raw_decode(text, pos)
        if record.get("done"):
            out[record["file"]] = sorted(current)
            current = []
        else:
            current.append((record.get("format"), record.get("text")))


def read(scan, directory, out_path):
    files = sorted(f for f in glob.glob(directory + "/**/*", recursive=True)
                   if f.lower().endswith(IMAGES))
    texts = {}
    for i in range(0, len(files), BATCH):
        run = subprocess.run([scan, "--json"] + files[i:i + BATCH], capture_output=True,
                             text=True, check=True)
        texts.update(parse_results(run.stdout))
    with open(out_path, "w") as f:
        json.dump(texts, f)


def diff(base_path, cand_path):
    base, cand = (json.load(open(p)) for p in (base_path, cand_path))
    differ = 0
    for name in sorted(base):
        if [list(t) for t in base[name]] != [list(t) for t in cand.get(name, [])]:
            differ += 1
            print(name, "| base:", base[name], "| candidate:", cand.get(name))
    print("images", len(base), "differ", differ, "with any text: base",
          sum(1 for t in base.values() if t), "candidate", sum(1 for t in cand.values() if t))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "read":
        read(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "diff":
        diff(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
