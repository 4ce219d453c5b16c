"""Numpy port of the fixed-point bilinear gray resize used to feed the detector.

Destination pixel (x, y) samples source position (x * scale_x, y * scale_y)
without centring; weights are 8-bit and every division rounds as the library
kernel does, so training images match what the model sees at run time.
"""
import numpy as np


def _fixed_scale(scale):
    scale = np.float32(min(max(float(scale), 0.0), 1024.0))
    return int(np.float32(scale) * np.float32(65536.0))


def _taps(fixed, count, extent):
    pos = (np.arange(count, dtype=np.int64) * fixed) & 0xFFFFFFFF
    pos = pos.astype(np.uint32).view(np.int32).astype(np.int64)
    index = pos >> 16
    frac = (pos & 0xFFFF) // 257
    i0 = np.clip(index, 0, extent - 1)
    i1 = np.clip(index + 1, 0, extent - 1)
    return i0, i1, frac


def resize_gray(src, out_w, out_h, scale_x=None, scale_y=None):
    """Resizes a 2-D uint8 array to out_h x out_w.

    The scales default to source extent / destination extent, as the detector
    client passes them.
    """
    src = np.asarray(src, dtype=np.uint8)
    in_h, in_w = src.shape
    if scale_x is None:
        scale_x = np.float32(in_w) / np.float32(out_w)
    if scale_y is None:
        scale_y = np.float32(in_h) / np.float32(out_h)
    x0, x1, fx = _taps(_fixed_scale(scale_x), out_w, in_w)
    y0, y1, fy = _taps(_fixed_scale(scale_y), out_h, in_h)
    fx = fx[None, :].astype(np.int32)
    fy = fy[:, None].astype(np.int32)
    rows0 = src[y0].astype(np.int32)
    rows1 = src[y1].astype(np.int32)
    top = (rows0[:, x0] * (255 - fx) + rows0[:, x1] * fx + 127) // 255
    bottom = (rows1[:, x0] * (255 - fx) + rows1[:, x1] * fx + 127) // 255
    out = (top * (255 - fy) + bottom * fy + 127) // 255
    return out.astype(np.uint8)


def detector_input_size(width, height, input_size=320):
    """Scaled size the detector client feeds for an image of width x height."""
    scale = np.float32(input_size) / np.float32(max(width, height))
    # roundf: halves round away from zero.
    return (int(np.floor(float(np.float32(width) * scale) + 0.5)),
            int(np.floor(float(np.float32(height) * scale) + 0.5)), float(scale))
