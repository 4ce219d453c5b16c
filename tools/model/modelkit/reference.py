"""Numpy reference of every kernel the runtime has.

The uint8 kernels are bit-exact with the runtime's reference kernels: int64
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
    acc = np.clip(acc, quant.INT32_MIN, quant.INT32_MAX)
    multiplier = quant.conv_multiplier(x.scale, w.scale, y.scale)
    qm, exponent = quant.quantize_multiplier(multiplier)
    out = quant.multiply_by_quantized_multiplier(acc, qm, exponent)
    out = out + y.zero_point
    lo, hi = quant.activation_range_uint8(activation, y.scale, y.zero_point)
    return np.clip(out, lo, hi).astype(np.uint8)


def conv_accumulator(x_data, x, w, b, options, depthwise):
    """The int64 (uint8 tensors) or float64 accumulator of a convolution,
    bias included, before requantisation and activation."""
    quantized = x.dtype == "uint8"
    if depthwise:
        _, kh, kw, oc = w.shape
    else:
        oc, kh, kw, ic = w.shape
    o = _geometry(x_data.shape, kh, kw, options)
    if quantized:
        patches = _patches(x_data.astype(np.int64) - x.zero_point, kh, kw, o, 0)
        filt = w.data.astype(np.int64) - w.zero_point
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
    if x.dtype == "uint8":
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
        else:
            raise ValueError("no reference for operator %d" % op.code)
        values[op.outputs[0].index] = out
    return [values[t.index] for t in g.outputs]

