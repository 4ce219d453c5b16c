#!/usr/bin/python3
"""Writes barcode-free frames that make a scan work hardest, for worst-case
time and memory: regular stripes (a fence, blinds), crossed grilles, a
diagonal mesh (a wire fence, fabric), noise and a page of small print, each
at 1920x1080 (a camera frame) and 4800x3000 (a 14-megapixel photo).

The frames are fixed (no random choice but the noise's and the letters',
from a fixed seed), so two runs of the tool write the same files and a time
before a change can be set beside one after it. Every frame is a PNG named
KIND-PARAMETER-WxH.png; nothing should be read from any of them.

Usage: /usr/bin/python3 tools/bench/hostile_frames.py generate OUT_DIR [--sizes 1920x1080,...]
       /usr/bin/python3 tools/bench/hostile_frames.py measure OUT_DIR SCAN [SCAN ...] \
           [--cpu N] [--rounds R] [--timeout S]
`measure` runs each `scan` build (with --json) on each frame alone under
/usr/bin/time -v, pinned to one core, the builds taking turns; per frame and
build it prints the least CPU time (user and system) and wall time of the
rounds, the peak resident memory and what was read (which should be
nothing). On a shared machine the CPU time is the steadier figure: a core
that others share stretches the wall time alone.
Needs python3-numpy and python3-pil (and fonts-dejavu-core for the print).
"""
import argparse
import math
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

DARK, LIGHT = 40.0, 215.0


def _coords(w, h):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    return xx, yy


def _square(phase, duty=0.5):
    """1 where a period's fraction `phase` lies in its dark part."""
    return (np.mod(phase, 1.0) < duty).astype(np.float32)


def bars(w, h, period, angle_deg=0.0, duty=0.5):
    """Square-wave bars `period` pixels apart, turned by `angle_deg`."""
    xx, yy = _coords(w, h)
    a = math.radians(angle_deg)
    u = (xx * math.cos(a) + yy * math.sin(a)) / period
    return LIGHT - (LIGHT - DARK) * _square(u, duty)


def sine_bars(w, h, period):
    """Smooth shaded stripes: a sine across the frame."""
    xx, _ = _coords(w, h)
    return (LIGHT + DARK) / 2 + (LIGHT - DARK) / 2 * np.sin(2 * math.pi * xx / period)


def grille(w, h, period, line=0.3):
    """Dark lines both ways `period` pixels apart (a grating, graph paper)."""
    xx, yy = _coords(w, h)
    dark = np.maximum(_square(xx / period, line), _square(yy / period, line))
    return LIGHT - (LIGHT - DARK) * dark


def mesh(w, h, period, line=0.3):
    """Wires crossing at 45 degrees (a chain-link fence, a woven fabric)."""
    xx, yy = _coords(w, h)
    s = 1 / math.sqrt(2)
    u = (xx + yy) * s / period
    v = (xx - yy) * s / period
    dark = np.maximum(_square(u, line), _square(v, line))
    return LIGHT - (LIGHT - DARK) * dark


def noise(w, h, cell, seed=7):
    """Independent gray levels in cells `cell` pixels wide."""
    rng = np.random.default_rng(seed)
    small = rng.uniform(0, 255, size=(max(1, round(h / cell)), max(1, round(w / cell))))
    img = Image.fromarray(small.astype(np.uint8)).resize((w, h), Image.NEAREST)
    return np.asarray(img, np.float32)


def _font(size):
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"):
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def text(w, h, size, seed=11):
    """A page of small print: lines of random letters and digits."""
    rng = np.random.default_rng(seed)
    letters = list("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-|")
    img = Image.new("L", (w, h), int(LIGHT))
    draw = ImageDraw.Draw(img)
    font = _font(size)
    y = size // 2
    while y < h:
        line = "".join(rng.choice(letters, size=int(w / (size * 0.55))))
        draw.text((size // 2, y), line, fill=int(DARK), font=font)
        y += int(size * 1.3)
    return np.asarray(img, np.float32)


# Kind, its parameter (the period, cell or letter size in pixels), the maker
# and a blur in pixels (a camera's lens).
KINDS = (
    ("bars", "7", lambda w, h: bars(w, h, 7.0), 0.0),
    ("bars", "5", lambda w, h: bars(w, h, 5.0), 0.0),
    ("bars", "14", lambda w, h: bars(w, h, 14.0), 0.0),
    ("bars30deg", "7", lambda w, h: bars(w, h, 7.0, 30.0), 0.6),
    ("sinebars", "7", lambda w, h: sine_bars(w, h, 7.0), 0.0),
    ("grille", "3.5", lambda w, h: grille(w, h, 3.5), 0.6),
    ("grille", "6", lambda w, h: grille(w, h, 6.0), 0.0),
    ("grille", "12", lambda w, h: grille(w, h, 12.0), 0.0),
    ("mesh", "6", lambda w, h: mesh(w, h, 6.0), 0.6),
    ("mesh", "12", lambda w, h: mesh(w, h, 12.0), 0.6),
    ("mesh", "24", lambda w, h: mesh(w, h, 24.0), 0.6),
    ("noise", "1", lambda w, h: noise(w, h, 1), 0.0),
    ("noise", "4", lambda w, h: noise(w, h, 4), 0.0),
    ("text", "12", lambda w, h: text(w, h, 12), 0.0),
    ("text", "24", lambda w, h: text(w, h, 24), 0.0),
)


def generate(args):
    os.makedirs(args.out, exist_ok=True)
    wanted = set(filter(None, args.kinds.split(",")))
    for size in args.sizes.split(","):
        w, h = (int(v) for v in size.split("x"))
        for kind, param, make, blur in KINDS:
            if wanted and kind not in wanted:
                continue
            img = Image.fromarray(np.clip(make(w, h), 0, 255).astype(np.uint8))
            if blur > 0:
                img = img.filter(ImageFilter.GaussianBlur(blur))
            name = f"{kind}-{param}-{w}x{h}.png"
            img.save(os.path.join(args.out, name))
            print(name)


def run_once(scan, frame, cpu, timeout):
    """CPU seconds (user and system), wall seconds, peak resident MB and the
    number of results of one scan."""
    command = ["/usr/bin/time", "-v", "taskset", "-c", cpu, scan, "--json", frame]
    try:
        done = subprocess.run(command, capture_output=True, text=True, errors="replace",
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return float("inf"), float("inf"), float("nan"), 0
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    user = re.search(r"User time \(seconds\): ([\d.]+)", done.stderr)
    system = re.search(r"System time \(seconds\): ([\d.]+)", done.stderr)
    if done.returncode != 0 or not (wall and rss and user and system):
        sys.exit("%s failed on %s:\n%s" % (scan, frame, done.stderr[-2000:]))
    hours, minutes, seconds = wall.groups()
    wall_s = int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds)
    results = sum(1 for line in done.stdout.split("\n") if line and '"done"' not in line)
    cpu_s = float(user.group(1)) + float(system.group(1))
    return cpu_s, wall_s, int(rss.group(1)) / 1024, results


def measure(args):
    frames = sorted(f for f in os.listdir(args.out) if f.endswith(".png"))
    if not frames:
        sys.exit("no frames in %s: run generate first" % args.out)
    print("| frame | " + " | ".join(args.scans) + " |")
    print("|---" * (len(args.scans) + 1) + "|")
    for frame in frames:
        runs = [[] for _ in args.scans]
        for _ in range(args.rounds):
            for i, scan in enumerate(args.scans):
                runs[i].append(run_once(scan, os.path.join(args.out, frame), args.cpu,
                                        args.timeout))
        cells = []
        for build in runs:
            # The fastest round's times (load only ever adds), the highest peak.
            cpu = min(run[0] for run in build)
            wall = min(run[1] for run in build)
            rss = max(run[2] for run in build)
            results = max(run[3] for run in build)
            if cpu == float("inf"):
                time_text = "over %d s" % args.timeout
            else:
                time_text = "%.2f s (wall %.2f s)" % (cpu, wall)
            cells.append("%s, %.0f MB%s" % (time_text, rss,
                                            ", %d read" % results if results else ""))
        print("| %s | %s |" % (frame[:-4], " | ".join(cells)), flush=True)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    gen = sub.add_parser("generate")
    gen.add_argument("out")
    gen.add_argument("--sizes", default="1920x1080,4800x3000")
    gen.add_argument("--kinds", default="", help="comma-separated kinds to write (default: all)")
    mea = sub.add_parser("measure")
    mea.add_argument("out")
    mea.add_argument("scans", nargs="+")
    mea.add_argument("--cpu", default="2")
    mea.add_argument("--rounds", type=int, default=1)
    mea.add_argument("--timeout", type=int, default=300)
    args = ap.parse_args()
    if args.command == "generate":
        generate(args)
    else:
        measure(args)


if __name__ == "__main__":
    main()
