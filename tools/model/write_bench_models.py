#!/usr/bin/python3
"""Writes the benchmark models: a detector-shaped SSD at 320x320x1 and a
lone 80x80x64 -> 64 uint8 1x1 convolution (random weights).

    write_bench_models.py OUT_DIR
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from modelkit import Graph, ssd  # noqa: E402


def lone_conv():
    rng = np.random.default_rng(3)
    g = Graph(description="lone 1x1 convolution")
    x = g.input("in", [1, 80, 80, 64], "uint8", scale=0.02, zero_point=128)
    w = g.const("w", rng.integers(0, 256, (64, 1, 1, 64), dtype=np.uint8),
                scale=0.01, zero_point=127)
    b = g.const("b", rng.integers(-500, 500, 64).astype(np.int32),
                scale=float(np.float32(0.02) * np.float32(0.01)))
    g.output(g.conv2d(x, w, b, activation="RELU6", scale=0.05, zero_point=0))
    return g


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    g, _ = ssd.mobilenet_ssd(320, 320, seed=0)
    g.save(os.path.join(out_dir, "ssd_320.tflite"))
    lone_conv().save(os.path.join(out_dir, "conv1x1_80.tflite"))


if __name__ == "__main__":
    main()
