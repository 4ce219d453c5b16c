#!/usr/bin/python3
"""Where the detector misses in camera frames: for each barcode image of a
corpus placed in frames by tools/bench/camera_frames.py, whether a detection
of the right class lies on the pasted image, only one of the wrong class
does (class confusion), or none does, by the symbol's size at the model's
input in the base pass (the symbol's size is the longest side of the best
right-class detection on the bare image, or the bare image's longest side
where there is none; the frame's long side maps to the input size). Also the
bare images without a right-class detection, grouped by why (thin
two-dimensional rectangles, strips a few pixels high, symbols filling the
image in the wrong class, other wrong classes, nothing found), and the
misses per format.

Usage (from the repository root, after a Release build in build-rel):
  /usr/bin/python3 tools/train/frame_misses.py CORPUS [FRAMES_DIR...] [--model FILE.tflite]
      [--extra-scales S1,S2] [--bench build-rel/bench/detector_corpus]
"""
import argparse
import collections
import os
import subprocess

from PIL import Image

TWO_D = ("qrcode", "datamatrix", "aztec")
BUCKETS = (16, 24, 32, 48, 96)
FRAME_LONG = 1920
INPUT_SIZE = 320


def detections(bench, corpus, model, extra):
    """{(category, image name): [(class, logit, x0, y0, x1, y1)]} from the
    bench's verbose listing."""
    cmd = [bench, corpus, "--verbose"]
    if model:
        cmd += ["--model", model]
    if extra:
        cmd += ["--extra-scales", extra]
    out, current = {}, None
    for line in subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines():
        if line.startswith("  "):
            kind, logit, *box = line.split()
            out[current].append((kind, float(logit), *map(float, box)))
        elif " detections" in line:
            category, name = line.split()[:2]
            current = (category, name)
            out[current] = []
    return out


def right_class(category):
    return "2d" if category.startswith(TWO_D) else "1d"


def lies_on(det, place):
    """Most of the detection's box inside the pasted image."""
    x, y, w, h = place
    ix = max(0.0, min(det[4], x + w) - max(det[2], x))
    iy = max(0.0, min(det[5], y + h) - max(det[3], y))
    return ix * iy > 0.3 * max(1e-6, (det[4] - det[2]) * (det[5] - det[3]))


def bucket(size):
    for limit in BUCKETS:
        if size < limit:
            return "<%d" % limit
    return ">=%d" % BUCKETS[-1]


def bare_sizes(corpus, bare):
    """Symbol size in bare-image pixels, by stem."""
    sizes = {}
    for (category, name), dets in bare.items():
        right = [d for d in dets if d[0] == right_class(category)]
        if right:
            best = max(right, key=lambda d: d[1])
            size = max(best[4] - best[2], best[5] - best[3])
        else:
            size = max(Image.open(os.path.join(corpus, category, name)).size)
        sizes[(category, os.path.splitext(name)[0])] = size
    return sizes


def frames_report(frames_dir, found, sizes, corpus):
    places = {}
    for line in open(os.path.join(frames_dir, "placements.tsv")):
        key, *box = line.split("\t")
        category, name = key.split("/")
        places[(category, name)] = tuple(int(v) for v in box)
    table = collections.defaultdict(collections.Counter)
    formats = collections.Counter()
    confused, missed = [], []
    for (category, name), dets in sorted(found.items()):
        if category.startswith("falsepositives"):
            continue
        place = places[(category, name)]
        stem = os.path.splitext(name)[0]
        # The frame keeps the image at its own size unless it had to shrink to fit.
        size = sizes[(category, stem)]
        source = [f for f in os.listdir(os.path.join(corpus, category))
                  if os.path.splitext(f)[0] == stem and not f.endswith((".txt", ".bin"))]
        if source:
            long_side = max(Image.open(os.path.join(corpus, category, source[0])).size)
            size *= min(1.0, max(place[2], place[3]) / long_side)
        model_size = size * INPUT_SIZE / FRAME_LONG
        on = [d for d in dets if lies_on(d, place)]
        if any(d[0] == right_class(category) for d in on):
            kind = "right class"
        elif on:
            kind = "wrong class only"
            confused.append("%s/%s (%.0f px)" % (category, name, model_size))
        else:
            kind = "nothing on it"
            if model_size >= BUCKETS[1]:
                missed.append("%s/%s (%.0f px, %dx%d)" % (category, name, model_size, *place[2:]))
        b = bucket(model_size)
        table[b][kind] += 1
        table[b]["images"] += 1
        if kind != "right class":
            formats[category.split("-")[0]] += 1
    order = ["<%d" % v for v in BUCKETS] + [">=%d" % BUCKETS[-1]]
    print("%s: symbol size at the model input (base pass)" % frames_dir)
    print("  %-6s %7s %12s %17s %14s" % ("size", "images", "right class", "wrong class only",
                                          "nothing on it"))
    total = collections.Counter()
    for b in order:
        row = table[b]
        total.update(row)
        print("  %-6s %7d %12d %17d %14d" % (b, row["images"], row["right class"],
                                             row["wrong class only"], row["nothing on it"]))
    print("  %-6s %7d %12d %17d %14d" % ("all", total["images"], total["right class"],
                                         total["wrong class only"], total["nothing on it"]))
    print("  misses by format:", ", ".join("%s %d" % kv for kv in formats.most_common()))
    print("  wrong class only:", "; ".join(confused))
    # Symbols this large are within the model's reach at the base pass, so
    # missing them is the model's fault rather than the input scale's.
    print("  nothing on it, %d px or more:" % BUCKETS[1], "; ".join(missed))


# Why a bare image has no right-class detection, in the order tried: the
# shapes the client's letterboxed input cannot show well come first, then
# what the model itself got wrong.
BARE_GROUPS = (
    "thin two-dimensional rectangle",  # a 2-D image with sides 3 or more times apart
    "strip a few pixels high",  # the image's short side under 24 pixels
    "fills the image, wrong class",  # the best detection covers 90 % of both sides
    "wrong class",
    "nothing found",
)


def bare_group(category, size, dets):
    w, h = size
    if right_class(category) == "2d" and max(w, h) >= 3 * min(w, h):
        return BARE_GROUPS[0]
    if min(w, h) < 24:
        return BARE_GROUPS[1]
    if not dets:
        return BARE_GROUPS[4]
    best = max(dets, key=lambda d: d[1])
    if best[4] - best[2] >= 0.9 * w and best[5] - best[3] >= 0.9 * h:
        return BARE_GROUPS[2]
    return BARE_GROUPS[3]


def bare_report(corpus, bare):
    """The bare barcode images without a right-class detection, grouped by
    why, each with its size and the best detection's class, logit and share
    of the image."""
    groups = collections.defaultdict(list)
    images = 0
    for (category, name), dets in sorted(bare.items()):
        if category.startswith("falsepositives"):
            continue
        images += 1
        if any(d[0] == right_class(category) for d in dets):
            continue
        w, h = Image.open(os.path.join(corpus, category, name)).size
        line = "%s/%s %dx%d" % (category, name, w, h)
        if dets:
            best = max(dets, key=lambda d: d[1])
            line += " (%s %.2f, %.0f %% x %.0f %%)" % (
                best[0], best[1], 100 * (best[4] - best[2]) / w, 100 * (best[5] - best[3]) / h)
        groups[bare_group(category, (w, h), dets)].append(line)
    print("bare images: %d of %d without a right-class detection"
          % (sum(len(v) for v in groups.values()), images))
    for group in BARE_GROUPS:
        if groups[group]:
            print("  %s (%d): %s" % (group, len(groups[group]), "; ".join(groups[group])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("frames", nargs="*")
    ap.add_argument("--model", default="")
    ap.add_argument("--extra-scales", default="")
    ap.add_argument("--bench", default="build-rel/bench/detector_corpus")
    args = ap.parse_args()
    bare = detections(args.bench, args.corpus, args.model, "")
    bare_report(args.corpus, bare)
    sizes = bare_sizes(args.corpus, bare)
    for frames_dir in args.frames:
        frames_report(frames_dir, detections(args.bench, frames_dir, args.model, args.extra_scales),
                      sizes, args.corpus)


if __name__ == "__main__":
    main()
