#!/usr/bin/python3
"""Writes partitioned.tflite, the interpreter wrapper tests' model:

    DEPTHWISE_CONV_2D -> CONV_2D -> PAD -> DEPTHWISE_CONV_2D

uint8, input [1, 8, 8, 1] (any height and width run). An accelerator
delegate that takes convolution and pad nodes leaves a plan of three
partitions: CPU, delegate, CPU.

    make_partitioned_model.py OUT.tflite
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../../../../tools/model"))

from modelkit import Graph  # noqa: E402


def main(path):
    rng = np.random.default_rng(12)
    g = Graph(description="partitioned")
    x = g.input("input", [1, 8, 8, 1], "uint8", scale=0.02, zero_point=128)
    dw0 = g.const("dw0", rng.integers(0, 256, (1, 3, 3, 2), dtype=np.uint8),
                  scale=0.01, zero_point=120)
    y = g.depthwise_conv2d(x, dw0, None, padding="SAME", activation="RELU6",
                           depth_multiplier=2, scale=0.05, zero_point=0)
    w = g.const("w", rng.integers(0, 256, (3, 3, 3, 2), dtype=np.uint8),
                scale=0.01, zero_point=128)
    y = g.conv2d(y, w, None, padding="SAME", activation="NONE",
                 scale=0.1, zero_point=128)
    y = g.pad(y, [[0, 0], [1, 1], [1, 1], [0, 0]])
    dw1 = g.const("dw1", rng.integers(0, 256, (1, 3, 3, 3), dtype=np.uint8),
                  scale=0.01, zero_point=128)
    y = g.depthwise_conv2d(y, dw1, None, padding="VALID", activation="NONE",
                           scale=0.1, zero_point=128)
    g.output(y)
    g.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
