#!/usr/bin/python3
"""Writes the models, inputs and numpy-reference outputs that the runtime's
tests compare against.

    make_test_models.py OUT_DIR

OUT_DIR/broken.txt lists models with inconsistent per-channel quantisation,
one per line: model, a tab, the text the runtime's refusal must contain.
OUT_DIR/cases.txt lists one run per line:
    model inputs height width output...
(file names relative to OUT_DIR; inputs comma-separated). Image models are
written at one input size and run at the listed height and width, so the
runtime must resize them; a height of 0 runs the model as written. uint8
outputs must match byte for byte, float32 ones to rounding.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from modelkit import Graph, reader, reference, ssd  # noqa: E402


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


def random_int8_graph(rng, index):
    """int8 convolutions with symmetric per-channel weights: scales spread
    over two decades within a layer, so every channel has its own
    multiplier (some above 1)."""
    g = Graph(description="random int8 %d" % index)
    channels = int(rng.integers(1, 9))
    y = g.input("in", [1, 16, 16, channels], "int8",
                scale=float(rng.uniform(0.005, 0.05)),
                zero_point=int(rng.integers(-128, 128)))
    for k in range(int(rng.integers(1, 4))):
        depthwise = rng.random() < 0.5
        act = str(rng.choice(["NONE", "RELU", "RELU6", "RELU_N1_TO_1"]))
        stride = int(rng.integers(1, 3))
        dilation = int(rng.integers(1, 3)) if stride == 1 else 1
        ksize = int(rng.choice([1, 2, 3, 5]))
        # VALID only for small kernels, so that the small resized inputs
        # keep an output.
        padding = str(rng.choice(["SAME", "VALID"])) if ksize <= 2 else "SAME"
        in_ch = y.shape[3]
        mult = int(rng.integers(1, 3))
        out_ch = in_ch * mult if depthwise else int(rng.integers(1, 17))
        scales = (rng.uniform(0.001, 0.05) * 10 ** rng.uniform(-1, 1, out_ch)).astype(np.float32)
        shape = (1, ksize, ksize, out_ch) if depthwise else (out_ch, ksize, ksize, in_ch)
        w = g.const("w%d" % k, rng.integers(-127, 128, shape).astype(np.int8),
                    scale=scales, zero_point=np.zeros(out_ch, np.int64),
                    quantized_dimension=3 if depthwise else 0)
        b = None
        if rng.random() < 0.8:
            b = g.const("b%d" % k, rng.integers(-20000, 20000, out_ch).astype(np.int32),
                        scale=np.float32(y.scale) * scales,
                        zero_point=np.zeros(out_ch, np.int64))
        out = dict(scale=float(y.scale * float(np.median(scales)) * 10 ** rng.uniform(-1.5, 3)),
                   zero_point=int(rng.integers(-128, 128)))
        if depthwise:
            y = g.depthwise_conv2d(y, w, b, stride=stride, padding=padding, activation=act,
                                   dilation=dilation, depth_multiplier=mult, **out)
        else:
            y = g.conv2d(y, w, b, stride=stride, padding=padding, activation=act,
                         dilation=dilation, **out)
    g.output(y)
    g.output(g.reshape(y, [1, -1]))
    return g


def int8_direct_kernels_graph(rng):
    """int8 per-channel layers shaped for each of the runtime's direct
    kernels, as in the 1-D feature extractor: a one-channel input, 1x1 and
    strided filters over multiples of 4 channels, depthwise filters
    over 32 (two pixels a vector), 48 (a half block) and 64 channels."""
    g = Graph(description="int8 direct kernels")
    y = g.input("in", [1, 8, 40, 1], "int8", scale=1 / 128, zero_point=0)
    layers = [("conv", 16, 2, 2, 1), ("conv", 32, 1, 1, 1), ("dw", 32, 3, 1, 2),
              ("conv", 48, 2, 2, 1), ("dw", 48, 3, 1, 1), ("conv", 64, 1, 1, 1),
              ("dw", 64, 3, 1, 1)]
    for k, (kind, out_ch, ksize, stride, dilation) in enumerate(layers):
        in_ch = y.shape[3]
        scales = (rng.uniform(0.002, 0.02) * 10 ** rng.uniform(-1, 1, out_ch)).astype(np.float32)
        shape = (1, ksize, ksize, out_ch) if kind == "dw" else (out_ch, ksize, ksize, in_ch)
        w = g.const("w%d" % k, rng.integers(-127, 128, shape).astype(np.int8),
                    scale=scales, zero_point=np.zeros(out_ch, np.int64),
                    quantized_dimension=3 if kind == "dw" else 0)
        b = g.const("b%d" % k, rng.integers(-5000, 5000, out_ch).astype(np.int32),
                    scale=np.float32(y.scale) * scales, zero_point=np.zeros(out_ch, np.int64))
        fan_in = ksize * ksize * (1 if kind == "dw" else in_ch)
        out = dict(scale=float(y.scale * float(np.median(scales)) * 25 * np.sqrt(fan_in)),
                   zero_point=int(rng.integers(-128, 128)),
                   activation="RELU6" if k == len(layers) - 1 else "NONE")
        if kind == "dw":
            y = g.depthwise_conv2d(y, w, b, stride=stride, dilation=dilation, **out)
        else:
            y = g.conv2d(y, w, b, stride=stride, dilation=dilation, **out)
    g.output(y)
    return g


def int8_edges_graph(rng):
    """uint8 in, int8 inside, uint8 out, as a model with per-channel layers
    keeps a uint8 interface: QUANTIZE both ways around a per-channel
    convolution, and float32 -> int8 and int8 -> int8 conversions."""
    g = Graph(description="int8 edges")
    x = g.input("in", [1, 12, 10, 3], "uint8", scale=1 / 128, zero_point=128)
    xs = g.quantize(x, 1 / 128, 0, dtype="int8")
    scales = np.array([0.002, 0.03, 0.0005, 0.01], np.float32)
    w = g.const("w", rng.integers(-127, 128, (4, 3, 3, 3)).astype(np.int8), scale=scales,
                zero_point=np.zeros(4, np.int64), quantized_dimension=0)
    b = g.const("b", rng.integers(-3000, 3000, 4).astype(np.int32),
                scale=np.float32(1 / 128) * scales, zero_point=np.zeros(4, np.int64))
    y = g.conv2d(xs, w, b, stride=2, activation="RELU6", scale=6 / 255, zero_point=-128)
    g.output(g.quantize(y, 6 / 255, 0, dtype="uint8"))
    g.output(g.quantize(y, 0.011, 5, dtype="int8"))
    g.output(g.quantize(x, 0.003, -20, dtype="int8"))
    f = g.input("f", [7], "float32")
    g.output(g.quantize(f, 0.05, 3, dtype="int8"))
    return g


def per_channel_base():
    """uint8 in, an int8 per-channel convolution and depthwise convolution,
    uint8 out: what the broken variants below start from."""
    g = Graph(description="per-channel base")
    x = g.input("in", [1, 6, 6, 3], "uint8", scale=0.02, zero_point=128)
    xs = g.quantize(x, 0.02, 0, dtype="int8", name="to_int8")
    ws = np.array([0.01, 0.02, 0.005, 0.04], np.float32)
    w = g.const("conv_w", np.arange(-54, 54, 1, dtype=np.int8).reshape(4, 3, 3, 3),
                scale=ws, zero_point=np.zeros(4, np.int64), quantized_dimension=0)
    b = g.const("conv_b", np.array([100, -50, 0, 7], np.int32),
                scale=np.float32(0.02) * ws, zero_point=np.zeros(4, np.int64))
    y = g.conv2d(xs, w, b, activation="RELU6", scale=6 / 255, zero_point=-128, name="conv")
    dws = np.array([0.03, 0.01, 0.02, 0.05], np.float32)
    dw = g.const("dw_w", np.arange(-18, 18, dtype=np.int8).reshape(1, 3, 3, 4),
                 scale=dws, zero_point=np.zeros(4, np.int64), quantized_dimension=3)
    y = g.depthwise_conv2d(y, dw, None, activation="RELU6", scale=6 / 255,
                           zero_point=-128, name="dw")
    g.output(g.quantize(y, 6 / 255, 0, dtype="uint8", name="out"))
    return g


def broken_per_channel_models():
    """(name, graph, message): per-channel parameters that do not fit the
    tensor or the operator, each refused with a message that names the
    fault (by the model builder or at tensor allocation)."""
    def broken(change):
        g = per_channel_base()
        change({t.name: t for t in g.tensors})
        return g

    def set_(name, **fields):
        def change(t):
            for k, v in fields.items():
                setattr(t[name], k, v)
        return change

    four = np.zeros(4, np.int64)
    f32 = lambda *v: np.array(v, np.float32)  # noqa: E731
    yield ("scale_count", broken(set_("conv_w", scale=f32(0.01, 0.02, 0.03),
                                      zero_point=np.zeros(3, np.int64))),
           "has 3 quantisation scales for the 4 channels")
    yield ("zero_scale", broken(set_("conv_w", scale=f32(0.01, 0.0, 0.03, 0.04))),
           "scales must be positive and finite")
    yield ("negative_scale", broken(set_("dw_w", scale=f32(0.01, 0.02, -0.03, 0.04))),
           "scales must be positive and finite")
    yield ("nan_scale", broken(set_("conv_b", scale=f32(np.nan, 1e-4, 1e-4, 1e-4))),
           "scales must be positive and finite")
    yield ("dimension_past_rank", broken(set_("conv_w", quantized_dimension=4)),
           "along dimension 4 of a tensor of rank 4")
    yield ("negative_dimension", broken(set_("dw_w", quantized_dimension=-1)),
           "along dimension -1 of a tensor of rank 4")
    yield ("zero_point_count", broken(set_("conv_w", zero_point=np.zeros(2, np.int64))),
           "4 quantisation scales and 2 zero points")
    # Consistent with the tensor, not with the operator.
    yield ("depthwise_along_height", broken(set_(
        "dw_w", scale=f32(0.01, 0.02, 0.03), zero_point=np.zeros(3, np.int64),
        quantized_dimension=1)), "the convolution needs one, or 4 along dimension 3")
    yield ("weight_zero_point", broken(set_("conv_w", zero_point=np.array([0, 3, 0, 0]))),
           "zero point 0")
    yield ("bias_scale", broken(set_("conv_b", scale=f32(1e-4, 1e-4, 1e-4, 1e-4),
                                     zero_point=four)),
           "bias scale of channel 0")
    yield ("per_channel_activation", broken(set_("conv", scale=f32(0.1, 0.1, 0.1, 0.1),
                                                 zero_point=four, quantized_dimension=3)),
           "positive finite scale")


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


def padded_convolutions(dtype, keep_padded):
    """PAD nodes before VALID convolutions of every kernel (one-channel,
    depthwise, general), with even and uneven padding. With keep_padded the
    padded images are graph outputs too, which keeps the runtime from
    folding the PAD nodes into the convolutions: the same computation
    unfolded."""
    rng = np.random.default_rng(7)
    quant = dtype == "uint8"
    g = Graph(description="padded convolutions")
    x = (g.input("in", [1, 20, 20, 1], "uint8", scale=0.02, zero_point=117) if quant
         else g.input("in", [1, 20, 20, 1], "float32"))
    padded = []

    def weights(name, shape):
        if quant:
            return g.const(name, rng.integers(0, 256, shape, dtype=np.uint8),
                           scale=float(rng.uniform(0.002, 0.02)),
                           zero_point=int(rng.integers(0, 256)))
        return g.const(name, rng.standard_normal(shape).astype(np.float32))

    def bias(name, x, w, n):
        if quant:
            return g.const(name, rng.integers(-5000, 5000, n).astype(np.int32),
                           scale=float(np.float32(x.scale) * np.float32(w.scale)))
        return g.const(name, rng.standard_normal(n).astype(np.float32))

    def out(k):
        return dict(scale=0.03 + 0.01 * k, zero_point=40 * k) if quant else {}

    y = g.pad(x, [[0, 0], [1, 1], [1, 1], [0, 0]])
    padded.append(y)
    w = weights("w0", (16, 3, 3, 1))
    y = g.conv2d(y, w, bias("b0", y, w, 16), stride=2, padding="VALID",
                 activation="RELU6", **out(0))
    y = g.pad(y, [[0, 0], [0, 1], [0, 1], [0, 0]])
    padded.append(y)
    w = weights("w1", (1, 3, 3, 16))
    y = g.depthwise_conv2d(y, w, bias("b1", y, w, 16), stride=2, padding="VALID",
                           activation="RELU6", **out(1))
    y = g.pad(y, [[0, 0], [2, 0], [1, 2], [0, 0]])
    padded.append(y)
    w = weights("w2", (8, 3, 3, 16))
    y = g.conv2d(y, w, bias("b2", y, w, 8), padding="VALID", **out(2))
    y = g.pad(y, [[0, 0], [1, 1], [0, 2], [0, 0]])
    padded.append(y)
    w = weights("w3", (1, 3, 3, 16))
    y = g.depthwise_conv2d(y, w, None, depth_multiplier=2, padding="VALID",
                           activation="RELU_N1_TO_1", **out(3))
    g.output(y)
    if keep_padded:
        for p in padded:
            g.output(p)
    return g


def random_input(t, shape, rng):
    if t.name == "bytes":
        # Every byte value once, in order.
        return np.arange(256, dtype=np.uint8).reshape(shape)
    if t.dtype == "uint8":
        return rng.integers(0, 256, shape, dtype=np.uint8)
    if t.dtype == "int8":
        return rng.integers(-128, 128, shape).astype(np.int8)
    if t.dtype == "int32":
        # Index inputs (named "idx") stay within the 7 rows they address.
        low, high = (0, 7) if t.name == "idx" else (-1000, 1000)
        return rng.integers(low, high, shape).astype(np.int32)
    return (rng.standard_normal(shape) * 3).astype(np.float32)


def write_case(out_dir, lines, name, g, sizes, rng):
    """sizes: (height, width) pairs for an image model; (0, 0) runs every
    input at its written shape."""
    model = name + ".tflite"
    g.save(os.path.join(out_dir, model))
    for h, w in sizes:
        datas = []
        for t in g.inputs:
            shape = list(t.shape)
            if h:
                shape = [shape[0], h, w, shape[3]]
            datas.append(random_input(t, shape, rng))
        stem = "%s_%dx%d" % (name, h, w)
        names = []
        for k, data in enumerate(datas):
            names.append("%s.in%d" % (stem, k))
            data.tofile(os.path.join(out_dir, names[-1]))
        outs = []
        for k, out in enumerate(reference.run(g, datas)):
            path = "%s.out%d" % (stem, k)
            np.ascontiguousarray(out).tofile(os.path.join(out_dir, path))
            outs.append(path)
        lines.append(" ".join([model, ",".join(names), str(h), str(w)] + outs))


def q_input(g, rng, name, shape):
    return g.input(name, shape, "uint8", scale=float(rng.uniform(0.005, 0.1)),
                   zero_point=int(rng.integers(0, 256)))


def q_params(rng):
    return dict(scale=float(rng.uniform(0.005, 0.1)),
                zero_point=int(rng.integers(0, 256)))


def act(rng):
    return str(rng.choice(["NONE", "RELU", "RELU6", "RELU_N1_TO_1"]))


def operator_graphs(rng):
    """One small graph per operator and type; yields (name, graph)."""
    broadcasts = [[1, 1, 5, 3], [3], [1, 4, 1, 1], [1, 4, 5, 3], [5, 1], [1]]
    for k in range(12):
        for op in ("add", "mul"):
            g = Graph(description=op)
            a = q_input(g, rng, "a", [1, 4, 5, 3])
            b = q_input(g, rng, "b", broadcasts[k % len(broadcasts)])
            out = q_params(rng)
            if k % 3 == 2:
                # Output scales far from the inputs': large and tiny
                # multipliers, saturation.
                out["scale"] = float(a.scale * 10 ** rng.uniform(-2.5, 1.5))
            g.output(getattr(g, op)(a, b, activation=act(rng), **out))
            yield "%s_u8_%d" % (op, k), g
    for op in ("add", "mul"):
        g = Graph(description=op)
        a = g.input("a", [2, 3, 4], "float32")
        b = g.input("b", [3, 1], "float32")
        g.output(getattr(g, op)(a, b, activation=act(rng)))
        yield op + "_f32", g
        g = Graph(description=op)
        a = g.input("a", [2, 3], "int32")
        b = g.input("b", [3], "int32")
        g.output(getattr(g, op)(a, b))
        yield op + "_i32", g
    # A column of every byte against a row of every byte: all 65536 pairs,
    # so the per-pair tables of the uint8 kernels are checked entry by entry.
    for k in range(2):
        for op in ("add", "mul"):
            g = Graph(description=op)
            a = g.input("bytes", [256, 1], "uint8", **q_params(rng))
            b = g.input("bytes", [1, 256], "uint8", **q_params(rng))
            out = q_params(rng)
            if k:
                out["scale"] = float(a.scale * 10 ** rng.uniform(-2.5, 1.5))
            g.output(getattr(g, op)(a, b, activation=act(rng), **out))
            yield "%s_u8_pairs_%d" % (op, k), g

    for axis in (-1, 1):
        g = Graph(description="concat")
        xs = [q_input(g, rng, "x%d" % i, [1, 3, 4, 2]) for i in range(3)]
        same = g.input("same", [1, 3, 4, 2], "uint8", scale=0.05, zero_point=9)
        g.output(g.concatenation(xs + [same], axis, scale=0.05, zero_point=9))
        yield "concat_u8_axis%d" % (axis % 4), g
    g = Graph(description="concat")
    xs = [g.input("x%d" % i, [2, 3], "float32") for i in range(2)]
    g.output(g.concatenation(xs, 0))
    yield "concat_f32", g

    for keep in (False, True, False, True):
        g = Graph(description="fc")
        x = q_input(g, rng, "x", [2, 3, 16])
        w = g.const("w", rng.integers(0, 256, (10, 16), dtype=np.uint8),
                    **q_params(rng))
        b = g.const("b", rng.integers(-3000, 3000, 10).astype(np.int32),
                    scale=float(np.float32(x.scale) * np.float32(w.scale)))
        g.output(g.fully_connected(x, w, b, activation=act(rng),
                                   keep_num_dims=keep, scale=float(x.scale * w.scale * 40),
                                   zero_point=int(rng.integers(0, 256))))
        yield "fc_u8_%d_keep%d" % (rng.integers(1 << 30), keep), g
    g = Graph(description="fc")
    x = g.input("x", [4, 8], "float32")
    w = g.const("w", rng.standard_normal((5, 8)).astype(np.float32))
    g.output(g.fully_connected(x, w, None, activation="RELU"))
    yield "fc_f32", g

    for axis in (0, 1, -1):
        g = Graph(description="gather")
        p = q_input(g, rng, "p", [6, 4, 5])
        extent = p.shape[axis]
        idx = g.const("idx", rng.integers(0, extent, (3, 2)).astype(np.int32))
        g.output(g.gather(p, idx, axis=axis))
        yield "gather_u8_axis%d" % (axis % 3), g
    g = Graph(description="gather")
    table = g.const("table", rng.standard_normal((7, 4)).astype(np.float32))
    idx = g.input("idx", [5], "int32")
    g.output(g.gather(table, idx))
    yield "gather_f32_input_indices", g

    g = Graph(description="slice")
    x = q_input(g, rng, "x", [1, 6, 7, 3])
    g.output(g.slice(x, [0, 1, 2, 1], [1, -1, 3, 2]))
    yield "slice_u8", g
    g = Graph(description="slice")
    x = g.input("x", [5, 4], "float32")
    g.output(g.slice(x, [2, 0], [3, -1]))
    yield "slice_f32", g

    for keep in (False, True, False, True):
        g = Graph(description="reduce")
        x = q_input(g, rng, "x", [2, 5, 6, 3])
        g.output(g.reduce_max(x, [1, -2], keep_dims=keep))
        g.output(g.mean(x, [1, 2, 1], keep_dims=keep, **q_params(rng)))
        g.output(g.mean(x, [3], keep_dims=keep, scale=x.scale,
                        zero_point=x.zero_point))
        yield "reduce_u8_%d_keep%d" % (rng.integers(1 << 30), keep), g
    g = Graph(description="reduce")
    x = g.input("x", [3, 4, 5], "float32")
    g.output(g.reduce_max(x, [0, 2]))
    g.output(g.mean(x, [-1], keep_dims=True))
    yield "reduce_f32", g

    for k in range(8):
        g = Graph(description="activations")
        x = q_input(g, rng, "x", [1, 8, 8, 4])
        g.output(g.logistic(x, scale=1.0 / 256, zero_point=0))
        g.output(g.hard_swish(x, **q_params(rng)))
        g.output(g.quantize(x, **q_params(rng)))
        yield "activations_u8_%d" % k, g
    g = Graph(description="activations")
    x = g.input("x", [3, 7], "float32")
    g.output(g.logistic(x))
    g.output(g.hard_swish(x))
    g.output(g.quantize(x, scale=0.02, zero_point=100))
    yield "activations_f32", g

    for padding, stride, size in (("SAME", 2, 3), ("VALID", 1, 2), ("SAME", 1, 3)):
        g = Graph(description="maxpool")
        x = q_input(g, rng, "x", [1, 9, 8, 3])
        g.output(g.max_pool2d(x, size, stride=stride, padding=padding,
                              activation=act(rng)))
        yield "maxpool_u8_%s%d%d" % (padding, stride, size), g
    g = Graph(description="maxpool")
    x = g.input("x", [1, 6, 5, 2], "float32")
    g.output(g.max_pool2d(x, 2, stride=2, padding="SAME"))
    yield "maxpool_f32", g

    for padding, stride in (("SAME", 2), ("VALID", 2), ("SAME", 1)):
        g = Graph(description="tconv")
        x = q_input(g, rng, "x", [1, 4, 5, 3])
        w = g.const("w", rng.integers(0, 256, (6, 3, 3, 3), dtype=np.uint8),
                    **q_params(rng))
        b = g.const("b", rng.integers(-3000, 3000, 6).astype(np.int32),
                    scale=float(np.float32(x.scale) * np.float32(w.scale)))
        if padding == "SAME":
            shape = [1, 4 * stride, 5 * stride, 6]
        else:
            shape = [1, (4 - 1) * stride + 3, (5 - 1) * stride + 3, 6]
        g.output(g.transpose_conv(x, w, shape, bias=b, stride=stride,
                                  padding=padding, activation=act(rng),
                                  scale=float(x.scale * w.scale * 30),
                                  zero_point=int(rng.integers(0, 256))))
        yield "tconv_u8_%s%d" % (padding, stride), g
    g = Graph(description="tconv")
    x = g.input("x", [1, 3, 3, 2], "float32")
    w = g.const("w", rng.standard_normal((4, 2, 2, 2)).astype(np.float32))
    g.output(g.transpose_conv(x, w, [1, 6, 6, 4], stride=2, padding="SAME"))
    yield "tconv_f32", g

    # The 1-D token model's read: gates of a lower rank than the positions
    # they multiply (the gate moved to each offset by 0/1 weights), then a
    # mean over the positions.
    g = Graph(description="gated read")
    gate = g.input("gate", [1, 7], "uint8", scale=1.0 / 256, zero_point=0)
    positions = g.input("positions", [7, 5], "uint8", scale=6.0 / 255, zero_point=0)
    shift = np.zeros((3 * 7, 7), np.uint8)
    for k in range(3):
        for p in range(k, 7):
            shift[k * 7 + p, p - k] = 255
    w = g.const("shift", shift, scale=1.0 / 255, zero_point=0)
    b = g.const("bias", np.zeros(3 * 7, np.int32), scale=float(np.float32(gate.scale) * np.float32(w.scale)))
    gates = g.fully_connected(gate, w, b, scale=1.0 / 256, zero_point=0)
    gates = g.reshape(gates, [3, 7, 1])
    gated = g.mul(gates, positions, scale=6.0 / 255, zero_point=0)
    g.output(g.mean(gated, [1], **q_params(rng)))
    yield "gated_read_u8", g


def key_look_back_graph(rng):
    """The 1-D token model's key with a look back: the feature rows laid
    out as a column of positions, padded in front with zero features, under
    a convolution 5 positions tall (uint8 weights, one scale), at the
    shapes the model has."""
    g = Graph(description="key look back")
    feats = g.input("features", [1, 22, 128], "uint8", scale=6.0 / 255, zero_point=0)
    column = g.reshape(feats, [1, 44, 1, 64])
    padded = g.pad(column, [[0, 0], [4, 0], [0, 0], [0, 0]])
    w = g.const("w", rng.integers(0, 256, (64, 5, 1, 64), dtype=np.uint8),
                scale=float(rng.uniform(0.005, 0.1)), zero_point=int(rng.integers(100, 156)))
    b = g.const("b", rng.integers(-20000, 20000, 64).astype(np.int32),
                scale=float(np.float32(padded.scale) * np.float32(w.scale)))
    # About three deviations of the sums of 320 products on each side, so
    # that few outputs saturate; the first positions, which read the
    # padding, sum fewer.
    key = g.conv2d(padded, w, b, padding="VALID", scale=float(padded.scale * w.scale * 4000),
                   zero_point=int(rng.integers(100, 156)))
    g.output(g.reshape(key, [44, 64]))
    return g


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
    for dtype in ("uint8", "float32"):
        for keep in (False, True):
            write_case(out_dir, lines, "padfold_%s%s" % (dtype, "_kept" if keep else ""),
                       padded_convolutions(dtype, keep), [(20, 20), (17, 23), (4, 3)], rng)
    int8_graphs = [("int8_edges", int8_edges_graph(rng))]
    for i in range(16):
        write_case(out_dir, lines, "random_int8_%d" % i, random_int8_graph(rng, i),
                   [(16, 16), (int(rng.integers(5, 40)), int(rng.integers(5, 40)))],
                   rng)
    for name, g in list(operator_graphs(rng)) + int8_graphs:
        write_case(out_dir, lines, name, g, [(0, 0)], rng)
        # The file reads back into the same computation, and writes back byte
        # for byte (tools/train/graft_classes.py edits exported models so).
        path = os.path.join(out_dir, name + ".tflite")
        back = reader.load(path)
        with open(path, "rb") as f:
            if back.to_bytes() != f.read():
                raise SystemExit("%s does not write back byte for byte" % name)
        inputs = [np.fromfile(os.path.join(out_dir, "%s_0x0.in%d" % (name, k)),
                              dtype=t.data.dtype if t.data is not None else
                              np.dtype(t.dtype)).reshape(t.shape)
                  for k, t in enumerate(back.inputs)]
        for k, out in enumerate(reference.run(back, inputs)):
            want = np.fromfile(os.path.join(out_dir, "%s_0x0.out%d" % (name, k)),
                               dtype=out.dtype)
            if not np.array_equal(out.reshape(-1), want):
                raise SystemExit("%s does not read back the same" % name)
    write_case(out_dir, lines, "per_channel_base", per_channel_base(), [(0, 0)], rng)
    # Its own generator, so that the cases above stay as they were.
    own = np.random.default_rng(39)
    write_case(out_dir, lines, "int8_direct_kernels", int8_direct_kernels_graph(own),
               [(8, 40), (5, 37), (1, 64)], own)
    own = np.random.default_rng(44)
    write_case(out_dir, lines, "key_look_back_u8", key_look_back_graph(own), [(0, 0)], own)
    with open(os.path.join(out_dir, "broken.txt"), "w") as f:
        for name, g, message in broken_per_channel_models():
            g.save(os.path.join(out_dir, "broken_%s.tflite" % name))
            f.write("broken_%s.tflite\t%s\n" % (name, message))
    with open(os.path.join(out_dir, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
