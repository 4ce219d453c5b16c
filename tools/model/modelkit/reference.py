"""Numpy reference of every kernel the runtime has.

The uint8 and int8 kernels (int8 convolutions with per-channel weights)
are bit-exact with the runtime's reference kernels: int64
accumulation clamped to int32, the fixed-point requantisation of quant.py,
then the zero point and the activation clamp. The float kernels compute in
float64 and round to float32 once, so they agree with the runtime only to
float tolerance.
"""

import numpy as np

from . import graph as graph_mod
from . import quant


def _padding(in_size, filter_size, stride, dilation, padding):
    effective = (filter_size - 1) * dilation + 1
    if padding == "SAME":
        out = (in_size + stride - 1) // stride
    else:
        out = (in_size - effective + stride) // stride
    total = max(0, (out - 1) * stride + effective - in_size)
    return out, total // 2


def _patches(x, kh, kw, o, pad_value):
    """x [N,H,W,C] -> windows [N,OH,OW,kh,kw,C] for the given geometry."""
    n, h, w, c = x.shape
    (oh, pt), (ow, pl) = o["h"], o["w"]
    sh, sw, dh, dw = o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"]
    need_h = (oh - 1) * sh + (kh - 1) * dh + 1
    need_w = (ow - 1) * sw + (kw - 1) * dw + 1
    pb = max(0, need_h - h - pt)
    pr = max(0, need_w - w - pl)
    xp = np.pad(x, ((0, 0), (pt, pb), (pl, pr), (0, 0)),
                constant_values=pad_value)
    out = np.empty((n, oh, ow, kh, kw, c), dtype=x.dtype)
    for i in range(kh):
        for j in range(kw):
            out[:, :, :, i, j, :] = xp[:, i * dh:i * dh + (oh - 1) * sh + 1:sh,
                                       j * dw:j * dw + (ow - 1) * sw + 1:sw, :]
    return out


def _geometry(x_shape, kh, kw, options):
    o = dict(options)
    o["h"] = _padding(x_shape[1], kh, o["stride_h"], o["dilation_h"], o["padding"])
    o["w"] = _padding(x_shape[2], kw, o["stride_w"], o["dilation_w"], o["padding"])
    return o


def _requantize(acc, x, w, y, activation):
    """acc [..., channels]: one multiplier per output channel (the same for
    all of them unless the weights are quantised per channel)."""
    acc = np.clip(acc, quant.INT32_MIN, quant.INT32_MAX)
    scales, _ = w.channel_params(acc.shape[-1])
    out = np.empty(acc.shape, np.int64)
    for c in range(acc.shape[-1]):
        multiplier = quant.conv_multiplier(x.scale, scales[c], y.scale)
        qm, exponent = quant.quantize_multiplier(multiplier)
        out[..., c] = quant.multiply_by_quantized_multiplier(acc[..., c], qm, exponent)
    out = out + y.zero_point
    lo, hi = quant.activation_range_uint8(activation, y.scale, y.zero_point, y.dtype)
    return np.clip(out, lo, hi).astype(_NP[y.dtype])


_NP = {"uint8": np.uint8, "int8": np.int8}


def conv_accumulator(x_data, x, w, b, options, depthwise):
    """The int64 (uint8 tensors) or float64 accumulator of a convolution,
    bias included, before requantisation and activation."""
    quantized = x.dtype in ("uint8", "int8")
    if depthwise:
        _, kh, kw, oc = w.shape
    else:
        oc, kh, kw, ic = w.shape
    o = _geometry(x_data.shape, kh, kw, options)
    if quantized:
        patches = _patches(x_data.astype(np.int64) - x.zero_point, kh, kw, o, 0)
        # Output channels lie on axis 3 (depthwise) or 0 of the weights.
        _, zps = w.channel_params(oc)
        filt = w.data.astype(np.int64) - (zps if depthwise else zps.reshape(-1, 1, 1, 1))
    else:
        patches = _patches(x_data.astype(np.float64), kh, kw, o, 0.0)
        filt = w.data.astype(np.float64)
    if depthwise:
        # Output channel c * m + k reads input channel c.
        patches = np.repeat(patches, options["depth_multiplier"], axis=5)
        acc = np.einsum("nhwijc,ijc->nhwc", patches, filt.reshape(kh, kw, oc))
    else:
        acc = np.tensordot(patches, filt, axes=([3, 4, 5], [1, 2, 3]))
    if b is not None:
        acc = acc + (b.data.astype(np.int64) if quantized else b.data)
    return acc


def _finish(acc, x, w, y, options):
    if x.dtype in ("uint8", "int8"):
        return _requantize(acc, x, w, y, options["activation"])
    lo, hi = quant.activation_range_float(options["activation"])
    return np.clip(acc, lo, hi).astype(np.float32)


def conv2d(x_data, x, w, b, y, options):
    """CONV_2D; x, w, b, y are graph tensors (for quantisation and data)."""
    acc = conv_accumulator(x_data, x, w, b, options, depthwise=False)
    return _finish(acc, x, w, y, options)


def depthwise_conv2d(x_data, x, w, b, y, options):
    acc = conv_accumulator(x_data, x, w, b, options, depthwise=True)
    return _finish(acc, x, w, y, options)


def _rha(v):
    """Round half away from zero, exactly, for float arrays."""
    v = np.asarray(v, dtype=np.float64)
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def _clip_uint8(v, lo=0, hi=255):
    return np.clip(v, lo, hi).astype(np.uint8)


def add(a_data, b_data, a, b, y, activation):
    if a.dtype != "uint8":
        lo, hi = quant.activation_range_float(activation)
        out = np.clip(a_data.astype(np.float32) + b_data.astype(np.float32), lo, hi)
        return out.astype(a_data.dtype)
    twice_max = 2.0 * float(max(np.float32(a.scale), np.float32(b.scale)))
    m1, s1 = quant.quantize_multiplier(float(np.float32(a.scale)) / twice_max)
    m2, s2 = quant.quantize_multiplier(float(np.float32(b.scale)) / twice_max)
    mo, so = quant.quantize_multiplier(
        twice_max / ((1 << 20) * float(np.float32(y.scale))))
    x1 = (a_data.astype(np.int64) - a.zero_point) * (1 << 20)
    x2 = (b_data.astype(np.int64) - b.zero_point) * (1 << 20)
    x1, x2 = np.broadcast_arrays(x1, x2)
    total = (quant.multiply_by_quantized_multiplier(x1, m1, s1) +
             quant.multiply_by_quantized_multiplier(x2, m2, s2))
    out = quant.multiply_by_quantized_multiplier(total, mo, so) + y.zero_point
    lo, hi = quant.activation_range_uint8(activation, y.scale, y.zero_point)
    return _clip_uint8(out, lo, hi)


def mul(a_data, b_data, a, b, y, activation):
    if a.dtype != "uint8":
        lo, hi = quant.activation_range_float(activation)
        out = np.clip(a_data.astype(np.float32) * b_data.astype(np.float32), lo, hi)
        return out.astype(a_data.dtype)
    m, sh = quant.quantize_multiplier(
        float(np.float32(a.scale)) * float(np.float32(b.scale)) /
        float(np.float32(y.scale)))
    prod = ((a_data.astype(np.int64) - a.zero_point) *
            (b_data.astype(np.int64) - b.zero_point))
    out = quant.multiply_by_quantized_multiplier(prod, m, sh) + y.zero_point
    lo, hi = quant.activation_range_uint8(activation, y.scale, y.zero_point)
    return _clip_uint8(out, lo, hi)


def concatenation(datas, tensors, y, axis):
    parts = []
    for data, t in zip(datas, tensors):
        if t.dtype == "uint8" and (t.scale != y.scale or t.zero_point != y.zero_point):
            scale = np.float32(t.scale) * (np.float32(1.0) / np.float32(y.scale))
            bias = np.float32(-t.zero_point) * scale
            v = data.astype(np.float32) * scale + bias
            data = _clip_uint8(_rha(v) + y.zero_point)
        parts.append(data)
    return np.concatenate(parts, axis=axis)


def fully_connected(x_data, x, w, b, y, options):
    units, depth = w.shape
    if x.dtype == "uint8":
        acc = ((x_data.reshape(-1, depth).astype(np.int64) - x.zero_point) @
               (w.data.astype(np.int64) - w.zero_point).T)
        if b is not None:
            acc = acc + b.data.astype(np.int64)
        out = _requantize(acc, x, w, y, options["activation"])
    else:
        acc = x_data.reshape(-1, depth).astype(np.float64) @ w.data.astype(np.float64).T
        if b is not None:
            acc = acc + b.data
        lo, hi = quant.activation_range_float(options["activation"])
        out = np.clip(acc, lo, hi).astype(np.float32)
    if options.get("keep_num_dims"):
        out = out.reshape(list(x_data.shape[:-1]) + [units])
    return out


def mean(x_data, x, y, axes, keep_dims):
    axes = tuple(sorted({a + x_data.ndim if a < 0 else a for a in axes}))
    if x.dtype != "uint8":
        return np.mean(x_data.astype(np.float64), axis=axes,
                       keepdims=keep_dims).astype(np.float32)
    n = int(np.prod([x_data.shape[a] for a in axes])) if axes else 1
    total = np.sum(x_data.astype(np.int64) - x.zero_point, axis=axes,
                   keepdims=keep_dims)
    total = np.clip(total, quant.INT32_MIN, quant.INT32_MAX)
    m, sh = quant.quantize_multiplier(
        float(np.float32(x.scale)) / (float(np.float32(y.scale)) * max(n, 1)))
    out = quant.multiply_by_quantized_multiplier(total, m, sh) + y.zero_point
    return _clip_uint8(out)


def _table(x, y, function):
    q = np.arange(256)
    real = (np.float32(x.scale) * (q - x.zero_point).astype(np.float32)).astype(np.float64)
    v = function(real) / float(np.float32(y.scale))
    return _clip_uint8(np.clip(_rha(v), -1e9, 1e9) + y.zero_point)


def _logistic(v):
    return 1.0 / (1.0 + np.exp(-v))


def _hard_swish(v):
    # -0.0 at or below -3, as x * 0 gives for finite x, and for -inf too.
    with np.errstate(invalid="ignore"):
        return np.where(v <= -3.0, -0.0, v * np.clip(v + 3.0, 0.0, 6.0) / 6.0)


def unary(function, x_data, x, y):
    if x.dtype == "uint8":
        return _table(x, y, function)[x_data]
    return function(x_data.astype(np.float64)).astype(np.float32)


def quantize(x_data, x, y):
    lo, hi = quant.type_range(y.dtype)
    if x.dtype in ("uint8", "int8"):
        m, sh = quant.quantize_multiplier(
            float(np.float32(x.scale)) / float(np.float32(y.scale)))
        out = quant.multiply_by_quantized_multiplier(
            x_data.astype(np.int64) - x.zero_point, m, sh) + y.zero_point
        return np.clip(out, lo, hi).astype(_NP[y.dtype])
    v = x_data.astype(np.float32) / np.float32(y.scale)
    steps = np.where(np.isnan(v), 0.0, np.clip(_rha(v), -1e9, 1e9))
    return np.clip(steps + y.zero_point, lo, hi).astype(_NP[y.dtype])


def max_pool2d(x_data, x, y, o):
    fh, fw = o["filter_h"], o["filter_w"]
    g = dict(stride_h=o["stride_h"], stride_w=o["stride_w"], dilation_h=1,
             dilation_w=1, padding=o["padding"])
    g = _geometry(x_data.shape, fh, fw, g)
    low = 0 if x.dtype == "uint8" else -np.inf
    data = x_data.astype(np.float64) if x.dtype != "uint8" else x_data.astype(np.int64)
    windows = _patches(data, fh, fw, g, -1 if x.dtype == "uint8" else -np.inf)
    best = windows.max(axis=(3, 4))
    if x.dtype == "uint8":
        lo, hi = quant.activation_range_uint8(o["activation"], y.scale, y.zero_point)
        return _clip_uint8(np.maximum(best, low), lo, hi)
    lo, hi = quant.activation_range_float(o["activation"])
    return np.clip(best, lo, hi).astype(np.float32)


def transpose_conv(x_data, x, w, b, y, output_shape, o):
    n, out_h, out_w, out_c = output_shape
    _, kh, kw, _ = w.shape
    sh, sw = o["stride_h"], o["stride_w"]

    def pad(out_size, k, stride):
        if o["padding"] == "VALID":
            return 0
        fwd = (out_size + stride - 1) // stride
        return max(0, (fwd - 1) * stride + k - out_size) // 2

    pt, pl = pad(out_h, kh, sh), pad(out_w, kw, sw)
    quantized = x.dtype == "uint8"
    xs = (x_data.astype(np.int64) - x.zero_point) if quantized else x_data.astype(np.float64)
    ws = (w.data.astype(np.int64) - w.zero_point) if quantized else w.data.astype(np.float64)
    acc = np.zeros((n, out_h, out_w, out_c), dtype=xs.dtype)
    _, in_h, in_w, _ = x_data.shape
    for ky in range(kh):
        for kx in range(kw):
            # contribution[n, iy, ix, oc] lands at (iy*sh - pt + ky, ix*sw - pl + kx)
            contrib = np.tensordot(xs, ws[:, ky, kx, :], axes=([3], [1]))
            for iy in range(in_h):
                oy = iy * sh - pt + ky
                if not 0 <= oy < out_h:
                    continue
                for ix in range(in_w):
                    ox = ix * sw - pl + kx
                    if 0 <= ox < out_w:
                        acc[:, oy, ox, :] += contrib[:, iy, ix, :]
    if b is not None:
        acc = acc + (b.data.astype(np.int64) if quantized else b.data)
    if quantized:
        return _requantize(acc, x, w, y, o["activation"])
    lo, hi = quant.activation_range_float(o["activation"])
    return np.clip(acc, lo, hi).astype(np.float32)


def pad(x_data, x, paddings):
    value = x.zero_point if x.dtype == "uint8" else 0
    return np.pad(x_data, [tuple(p) for p in paddings.tolist()],
                  constant_values=value)


def run(g, inputs):
    """Evaluates a Graph on a list of input arrays (one per g.inputs, any
    spatial size the graph accepts); returns the list of output arrays."""
    values = {}
    for t, data in zip(g.inputs, inputs):
        values[t.index] = np.asarray(data)
    for t in g.tensors:
        if t.data is not None:
            values[t.index] = t.data
    for op in g.ops:
        ins = op.inputs
        if op.code == graph_mod.CONV_2D:
            out = conv2d(values[ins[0].index], ins[0], ins[1], ins[2],
                         op.outputs[0], op.options)
        elif op.code == graph_mod.DEPTHWISE_CONV_2D:
            out = depthwise_conv2d(values[ins[0].index], ins[0], ins[1],
                                   ins[2], op.outputs[0], op.options)
        elif op.code == graph_mod.PAD:
            out = pad(values[ins[0].index], ins[0], ins[1].data)
        elif op.code == graph_mod.RESHAPE:
            out = values[ins[0].index].reshape(op.options["new_shape"])
        elif op.code == graph_mod.ADD:
            out = add(values[ins[0].index], values[ins[1].index], ins[0], ins[1],
                      op.outputs[0], op.options["activation"])
        elif op.code == graph_mod.MUL:
            out = mul(values[ins[0].index], values[ins[1].index], ins[0], ins[1],
                      op.outputs[0], op.options["activation"])
        elif op.code == graph_mod.CONCATENATION:
            out = concatenation([values[t.index] for t in ins], ins,
                                op.outputs[0], op.options["axis"])
        elif op.code == graph_mod.FULLY_CONNECTED:
            out = fully_connected(values[ins[0].index], ins[0], ins[1],
                                  ins[2] if len(ins) > 2 else None,
                                  op.outputs[0], op.options)
        elif op.code == graph_mod.GATHER:
            out = np.take(values[ins[0].index], values[ins[1].index],
                          axis=op.options["axis"])
        elif op.code == graph_mod.SLICE:
            x = values[ins[0].index]
            begin, size = ins[1].data, ins[2].data
            out = x[tuple(slice(bb, d if sz == -1 else bb + sz)
                          for bb, sz, d in zip(begin, size, x.shape))]
        elif op.code == graph_mod.REDUCE_MAX:
            axes = tuple(sorted({a + values[ins[0].index].ndim if a < 0 else a
                                 for a in ins[1].data.tolist()}))
            out = np.max(values[ins[0].index], axis=axes,
                         keepdims=op.options["keep_dims"])
        elif op.code == graph_mod.MEAN:
            out = mean(values[ins[0].index], ins[0], op.outputs[0],
                       ins[1].data.tolist(), op.options["keep_dims"])
        elif op.code == graph_mod.LOGISTIC:
            out = unary(_logistic, values[ins[0].index], ins[0], op.outputs[0])
        elif op.code == graph_mod.HARD_SWISH:
            out = unary(_hard_swish, values[ins[0].index], ins[0], op.outputs[0])
        elif op.code == graph_mod.QUANTIZE:
            out = quantize(values[ins[0].index], ins[0], op.outputs[0])
        elif op.code == graph_mod.MAX_POOL_2D:
            out = max_pool2d(values[ins[0].index], ins[0], op.outputs[0], op.options)
        elif op.code == graph_mod.TRANSPOSE_CONV:
            out = transpose_conv(values[ins[2].index], ins[2], ins[1],
                                 ins[3] if len(ins) > 3 else None, op.outputs[0],
                                 ins[0].data.tolist(), op.options)
        else:
            raise ValueError("no reference for operator %d" % op.code)
        values[op.outputs[0].index] = out
    return [values[t.index] for t in g.outputs]

