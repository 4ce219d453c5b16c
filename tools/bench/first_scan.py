#!/usr/bin/python3
"""First scan of a fresh process: engine creation plus one scan, over many
process starts.

Starts BUILD/bench/first_scan IMAGE (which times engine creation and the
first scan inside the process, image decoding excluded) and the whole
BUILD/cli/scan --json IMAGE process RUNS times each, alternating, optionally
pinned to one core, and prints the median, minimum and maximum of each
figure in milliseconds.

  /usr/bin/python3 tools/bench/first_scan.py build-rel IMAGE [--runs 30] [--cpu 5]
"""
import argparse, json, os, statistics, subprocess, sys, time


def run(command, cpu):
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True)
    wall = (time.perf_counter() - start) * 1000
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    return wall, done.stdout


def summary(name, values):
    return "%-34s median %8.2f   min %8.2f   max %8.2f" % (
        name, statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="build directory")
    parser.add_argument("image")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--cpu", type=int, help="core to pin every process to")
    args = parser.parse_args()
    first_scan = os.path.join(args.build, "bench", "first_scan")
    scan = os.path.join(args.build, "cli", "scan")
    figures = {"engine creation (in process)": [], "first scan (in process)": [],
               "engine + first scan (in process)": [], "first_scan process": [],
               "scan --json process": []}
    for _ in range(args.runs):
        wall, out = run([first_scan, args.image], args.cpu)
        times = json.loads(out)
        figures["engine creation (in process)"].append(times["engine_ms"])
        figures["first scan (in process)"].append(times["first_scan_ms"])
        figures["engine + first scan (in process)"].append(times["total_ms"])
        figures["first_scan process"].append(wall)
        figures["scan --json process"].append(run([scan, "--json", args.image], args.cpu)[0])
    print("%d runs of %s, ms%s" % (args.runs, args.image,
                                   "" if args.cpu is None else ", core %d" % args.cpu))
    for name, values in figures.items():
        print(summary(name, values))


if __name__ == "__main__":
    main()
