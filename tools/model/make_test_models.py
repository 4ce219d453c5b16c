#!/usr/bin/python3
"""Writes the models, inputs and numpy-reference outputs that the runtime's
tests compare against.

    make_test_models.py OUT_DIR

OUT_DIR/cases.txt lists one run per line:
    model input height width output...
(file names relative to OUT_DIR). Each model is written at one input size
and run at the listed size, so the runtime must resize it; uint8 outputs must
match byte for byte, float32 ones to rounding.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from modelkit import Graph, quant, reference, ssd  # noqa: E402


def random_quant_graph(rng, index):
    """A few operators with random geometry and quantisation; some output
    scales make the multiplier exceed 1 (left shifts) or tiny."""
    g = Graph(description="random %d" % index)
    channels = int(rng.integers(1, 9))
    x = g.input("in", [1, 16, 16, channels], "uint8",
                scale=float(rng.uniform(0.005, 0.05)),
                zero_point=int(rng.integers(0, 256)))
    y = x
    for k in range(int(rng.integers(1, 4))):
        kind = rng.choice(["conv", "dw", "pad"])
        in_ch = y.shape[3]
        act = str(rng.choice(["NONE", "RELU", "RELU6", "RELU_N1_TO_1"]))
        padding = str(rng.choice(["SAME", "VALID"]))
        stride = int(rng.integers(1, 3))
        dilation = int(rng.integers(1, 3)) if stride == 1 else 1
        ksize = int(rng.choice([1, 2, 3, 5]))
        w_scale = float(rng.uniform(0.001, 0.05))
        # Output scales spanning multipliers from ~1e-4 to ~40.
        out_scale = float(y.scale * w_scale * 10 ** rng.uniform(-1.5, 3.5))
        out_zp = int(rng.integers(0, 256))
        if kind == "pad":
            pads = rng.integers(0, 3, (4, 2))
            pads[0] = 0
            y = g.pad(y, pads)
            continue
        if kind == "conv":
            out_ch = int(rng.integers(1, 17))
            w = g.const("w%d" % k, rng.integers(0, 256, (out_ch, ksize, ksize, in_ch),
                                                dtype=np.uint8),
                        scale=w_scale, zero_point=int(rng.integers(0, 256)))
        else:
            mult = int(rng.integers(1, 3))
            out_ch = in_ch * mult
            w = g.const("w%d" % k, rng.integers(0, 256, (1, ksize, ksize, out_ch),
                                                dtype=np.uint8),
                        scale=w_scale, zero_point=int(rng.integers(0, 256)))
        b = None
        if rng.random() < 0.8:
            b = g.const("b%d" % k, rng.integers(-20000, 20000, out_ch).astype(np.int32),
                        scale=float(np.float32(y.scale) * np.float32(w_scale)))
        if kind == "conv":
            y = g.conv2d(y, w, b, stride=stride, padding=padding, activation=act,
                         dilation=dilation, scale=out_scale, zero_point=out_zp)
        else:
            y = g.depthwise_conv2d(y, w, b, stride=stride, padding=padding,
                                   activation=act, dilation=dilation,
                                   depth_multiplier=mult, scale=out_scale,
                                   zero_point=out_zp)
    g.output(y)
    g.output(g.reshape(y, [1, -1]))
    return g


def float_graph(rng):
    g = Graph(description="float")
    x = g.input("in", [1, 12, 12, 3], "float32")
    w = g.const("w", rng.standard_normal((8, 3, 3, 3)).astype(np.float32))
    b = g.const("b", rng.standard_normal(8).astype(np.float32))
    y = g.conv2d(x, w, b, stride=2, activation="RELU6")
    y = g.pad(y, [[0, 0], [1, 0], [0, 1], [0, 0]])
    dw = g.const("dw", rng.standard_normal((1, 3, 3, 16)).astype(np.float32))
    y = g.depthwise_conv2d(y, dw, None, depth_multiplier=2, padding="VALID",
                           activation="RELU_N1_TO_1")
    g.output(y)
    return g


def write_case(out_dir, lines, name, g, sizes, rng):
    model = name + ".tflite"
    g.save(os.path.join(out_dir, model))
    x = g.inputs[0]
    for h, w in sizes:
        shape = [x.shape[0], h, w, x.shape[3]]
        if x.dtype == "uint8":
            data = rng.integers(0, 256, shape, dtype=np.uint8)
        else:
            data = rng.standard_normal(shape).astype(np.float32)
        stem = "%s_%dx%d" % (name, h, w)
        data.tofile(os.path.join(out_dir, stem + ".in"))
        outs = []
        for k, out in enumerate(reference.run(g, [data])):
            path = "%s.out%d" % (stem, k)
            np.ascontiguousarray(out).tofile(os.path.join(out_dir, path))
            outs.append(path)
        lines.append(" ".join([model, stem + ".in", str(h), str(w)] + outs))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(20261212)
    lines = []
    g, _ = ssd.mobilenet_ssd(320, 320, seed=1)
    write_case(out_dir, lines, "ssd", g,
               [(320, 320), (240, 320), (320, 240), (131, 97)], rng)
    for i in range(24):
        write_case(out_dir, lines, "random%d" % i, random_quant_graph(rng, i),
                   [(16, 16), (int(rng.integers(5, 40)), int(rng.integers(5, 40)))],
                   rng)
    write_case(out_dir, lines, "float", float_graph(rng), [(12, 12), (9, 17)], rng)
    with open(os.path.join(out_dir, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
