#!/usr/bin/python3
"""Where the images a peer reads and the scanner does not are lost.

Runs the scanner and the peers over a corpus (with the scorer's own notion of
a read, imported from score.py), then replays the detection-guided road on
every image a peer reads and the scanner misses (build/bench/read_diagnosis)
and prints one cause per image and a table of counts per cause and format:

    /usr/bin/python3 bench/read_diagnosis.py /work/shared/corpus/dev \
        --scan build-rel/cli/scan --diagnose build-rel/bench/read_diagnosis \
        --peer zxingcpp --peer "cmd:/usr/bin/python3 /work/shared/tools/zxing3_scan.py"

Causes, the first that applies:
  text          the scanner returned a result of the right format whose text
                differs from the expected one (text assembly or a misread);
  no detection  no detection at all;
  other class   only detections of the other class (two- vs one-dimensional);
                "(reader reads it)" when the format's reader reads their crop;
  routing       the format's reader reads the engine's crop of the detection,
                yet the engine returned nothing (another rung or format won);
  crop          only a crop with wider margins and a light border reads;
  inverted      only the inverted crop reads (light-on-dark symbol);
  finder        the format's finder/detector step finds nothing on the crop;
  decode        the finder step succeeds but sampling, error correction or
                text assembly gives nothing (one-dimensional formats, which
                have no separate finder step, land here too).
"""
import argparse, collections, json, os, runpy, subprocess, sys, types


def load_scorer(path):
    # The scorer's own functions, so that a read means what it means there.
    return types.SimpleNamespace(**runpy.run_path(path, run_name="score"))


def scan_with_formats(scan, paths):
    """{path: [(format, text bytes)]} from the scanner's JSON lines."""
    out = {p: [] for p in paths}
    proc = subprocess.run([scan, "--json"] + paths, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        if not line.startswith("{"):
            continue
        o = json.loads(line)
        if "text" in o and o.get("file") in out:
            out[o["file"]].append((o.get("format", ""),
                                   o["text"].encode("utf-8", "surrogateescape")))
    return out


FORMAT_NAMES = {"aztec": "AZTEC", "codabar": "CODABAR", "code128": "CODE_128",
                "code39": "CODE_39", "code93": "CODE_93", "datamatrix": "DATA_MATRIX",
                "ean13": "EAN_13", "ean8": "EAN_8", "itf": "ITF", "pdf417": "PDF417",
                "qrcode": "QR_CODE", "upca": "UPC_A", "upce": "UPC_E"}


ONED = {"codabar", "code128", "code39", "code93", "ean13", "ean8", "itf", "upca", "upce"}


def format_of(category):
    return category.split("-")[0]


def cause(line, fmt, ours_right_format):
    if ours_right_format:
        return "text"
    if line is None:
        return "unknown"
    if line["right_class"] == 0:
        if line["other_class"] == 0:
            return "no detection"
        return "other class (reader reads it)" if line["other_read"] else "other class"
    if line["read"]:
        return "routing"
    if line["wide"]:
        return "crop"
    if line["inverted"]:
        return "inverted"
    if fmt in ONED or line["finder"]:
        return "decode"
    return "finder"



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("root")
    ap.add_argument("--scan", default="build-rel/cli/scan")
    ap.add_argument("--diagnose", default="build-rel/bench/read_diagnosis")
    ap.add_argument("--peer", action="append", default=[])
    ap.add_argument("--scorer", default="/work/shared/tools/score.py")
    ap.add_argument("--verbose", action="store_true", help="one line per lost image")
    a = ap.parse_args()
    score = load_scorer(a.scorer)
    cases = [c for c in score.corpus(a.root) if not c[0].startswith("falsepositives")]
    paths = [c[1] for c in cases]
    ours = scan_with_formats(a.scan, paths)

    peer_reads = collections.defaultdict(set)
    for peer in a.peer or ["zxingcpp"]:
        runner = score.Runner(peer)
        batch = runner.run_batch(paths) if peer.startswith("cmd:") else None
        for cat, path, exp in cases:
            got = batch[0].get(path) if batch else runner.run(path)[0]
            if got and any(score.norm(cat, g) == score.norm(cat, exp) for g in got):
                peer_reads[path].add(peer)

    lost = []
    for cat, path, exp in cases:
        e = score.norm(cat, exp)
        if any(score.norm(cat, t) == e for _, t in ours[path]):
            continue
        if not peer_reads[path]:
            continue
        right_format = any(f == FORMAT_NAMES[format_of(cat)] for f, _ in ours[path])
        lost.append((cat, path, right_format))

    args = []
    for cat, path, _ in lost:
        args += [format_of(cat), path]
    lines = {}
    if args:
        proc = subprocess.run([a.diagnose] + args, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        for raw in proc.stdout.decode("utf-8", "replace").splitlines():
            if raw.startswith("{"):
                o = json.loads(raw)
                lines[o["file"]] = o
    table = collections.defaultdict(collections.Counter)
    for cat, path, right_format in lost:
        c = cause(lines.get(path), format_of(cat), right_format)
        table[c][format_of(cat)] += 1
        if a.verbose:
            print("%-55s %s" % (os.path.relpath(path, a.root), c))

    formats = sorted({format_of(c[0]) for c in lost})
    print("images a peer reads and the scanner does not: %d" % len(lost))
    print("%-32s" % "cause" + "".join("%11s" % f for f in formats) + "%8s" % "total")
    for c in sorted(table, key=lambda k: -sum(table[k].values())):
        print("%-32s" % c + "".join("%11d" % table[c][f] for f in formats)
              + "%8d" % sum(table[c].values()))


if __name__ == "__main__":
    sys.exit(main())
