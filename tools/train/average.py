"""Averages the weights of checkpoints of one run into a weights-only checkpoint.

Run: /usr/bin/python3 tools/train/average.py OUT.pt RUN/snap_A.pt RUN/snap_B.pt ...

Batches come from a few shards at a time, so the weights of a single step
lean towards the kind of scene (frames, strips, dense symbols) of the last
few dozen batches; between checkpoints minutes apart the camera-frame
figures swung by tens of images. The mean of the checkpoints of a run's
last stretch sits in the middle of that swing. With frozen batch-norm
statistics (`train.py --freeze-bn`) every checkpoint normalises alike, so
the mean is a network of the same function family; the running statistics
are copied from the first checkpoint.
"""
import sys

import torch


def average(paths):
    states = [torch.load(path) for path in paths]
    archs = {repr(state["arch"]) for state in states}
    if len(archs) != 1:
        raise SystemExit("checkpoints of different shapes: %s" % sorted(archs))
    mean = {}
    for name, value in states[0]["model"].items():
        if value.is_floating_point() and "running_" not in name:
            mean[name] = sum(state["model"][name] for state in states) / len(states)
        else:
            mean[name] = value
    return {"model": mean, "step": max(state["step"] for state in states), "arch": states[0]["arch"]}


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    torch.save(average(sys.argv[2:]), sys.argv[1])


if __name__ == "__main__":
    main()
