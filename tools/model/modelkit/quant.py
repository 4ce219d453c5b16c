"""Fixed-point requantisation, bit-exact with the C++ reference kernels.

A real multiplier m is stored as a 32-bit fraction q in [2^30, 2^31) and a
power-of-two exponent, m ~= q * 2^(exponent - 31); an int32 accumulator is
scaled by a saturating rounding doubling high multiply followed by a rounding
right shift (ties away from zero). All functions take and return numpy int64
arrays (or Python ints) holding int32 values.
"""

import math

import numpy as np

INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1


def round_half_away(x):
    """std::round: halves go away from zero."""
    return math.floor(abs(x) + 0.5) * (1 if x >= 0 else -1)


def quantize_multiplier(real_multiplier):
    """(quantized_multiplier, exponent) of a non-negative real multiplier."""
    real_multiplier = float(real_multiplier)
    if real_multiplier == 0.0:
        return 0, 0
    fraction, exponent = math.frexp(real_multiplier)
    q_fixed = int(round_half_away(fraction * (1 << 31)))
    if q_fixed == (1 << 31):
        q_fixed //= 2
        exponent += 1
    if exponent < -31:
        return 0, 0
    return q_fixed, exponent


def _trunc_div(a, d):
    """C++ integer division (towards zero) of int64 arrays by a positive d."""
    q = np.abs(a) // d
    return np.where(a < 0, -q, q)


def saturating_rounding_doubling_high_mul(a, b):
    a = np.asarray(a, dtype=np.int64)
    b = np.int64(b)
    overflow = (a == INT32_MIN) & (b == INT32_MIN)
    ab = a * b
    nudge = np.where(ab >= 0, np.int64(1 << 30), np.int64(1 - (1 << 30)))
    high = _trunc_div(ab + nudge, np.int64(1 << 31))
    return np.where(overflow, np.int64(INT32_MAX), high)


def rounding_divide_by_pot(x, exponent):
    x = np.asarray(x, dtype=np.int64)
    if exponent == 0:
        return x
    mask = np.int64((1 << exponent) - 1)
    remainder = x & mask
    threshold = (mask >> 1) + np.where(x < 0, 1, 0)
    return (x >> exponent) + np.where(remainder > threshold, 1, 0)


def multiply_by_quantized_multiplier(x, quantized_multiplier, exponent):
    """x * m with m given by quantize_multiplier; the left shift saturates."""
    x = np.asarray(x, dtype=np.int64)
    left = min(exponent, 32) if exponent > 0 else 0  # 32 saturates any x != 0
    right = 0 if exponent > 0 else -exponent
    shifted = np.clip(x * (np.int64(1) << left), INT32_MIN, INT32_MAX)
    return rounding_divide_by_pot(
        saturating_rounding_doubling_high_mul(shifted, quantized_multiplier),
        right)


def conv_multiplier(input_scale, filter_scale, output_scale):
    """The real output multiplier of a convolution, rounded as the runtime does:
    the scale product in single precision, the division in double."""
    product = np.float32(input_scale) * np.float32(filter_scale)
    return float(product) / float(np.float32(output_scale))


def type_range(dtype):
    return (-128, 127) if dtype == "int8" else (0, 255)


def activation_range_uint8(activation, scale, zero_point, dtype="uint8"):
    """The quantised clamp of a fused activation for a uint8 (or int8)
    output."""
    qmin, qmax = type_range(dtype)

    def q(value):
        return zero_point + int(round_half_away(
            float(np.float32(value) / np.float32(scale))))

    if activation == "NONE":
        return qmin, qmax
    if activation == "RELU":
        return max(qmin, q(0.0)), qmax
    if activation == "RELU6":
        return max(qmin, q(0.0)), min(qmax, q(6.0))
    if activation == "RELU_N1_TO_1":
        return max(qmin, q(-1.0)), min(qmax, q(1.0))
    raise ValueError("unsupported fused activation " + activation)


def activation_range_float(activation):
    if activation == "NONE":
        return -np.inf, np.inf
    if activation == "RELU":
        return 0.0, np.inf
    if activation == "RELU6":
        return 0.0, 6.0
    if activation == "RELU_N1_TO_1":
        return -1.0, 1.0
    raise ValueError("unsupported fused activation " + activation)


def choose_uint8_params(rmin, rmax):
    """(scale, zero_point) of a uint8 tensor covering [rmin, rmax]; the range
    is widened to hold 0, and 0.0 maps exactly onto the zero point."""
    rmin, rmax = min(float(rmin), 0.0), max(float(rmax), 0.0)
    if rmax == rmin:
        return 1.0, 0
    scale = (rmax - rmin) / 255.0
    zero_point = int(min(255, max(0, round_half_away(-rmin / scale))))
    return float(np.float32(scale)), zero_point


def quantize_uint8(x, scale, zero_point):
    """Float array -> uint8 with round-half-away and saturation."""
    q = np.asarray(x, dtype=np.float64) / float(np.float32(scale))
    q = np.sign(q) * np.floor(np.abs(q) + 0.5) + zero_point
    return np.clip(q, 0, 255).astype(np.uint8)


def quantize_bias(b, input_scale, weight_scale):
    """Float bias -> int32 bias at scale input_scale x weight_scale (the
    scale the convolution's accumulator has); returns (data, scale)."""
    scale = float(np.float32(input_scale) * np.float32(weight_scale))
    q = np.asarray(b, dtype=np.float64) / scale
    q = np.sign(q) * np.floor(np.abs(q) + 0.5)
    return np.clip(q, INT32_MIN, INT32_MAX).astype(np.int32), scale


def symmetric_int8_per_channel(w, axis):
    """Float weights -> (int8 weights, float32 scales): one scale per index
    of `axis`, max |w| / 127, zero point 0, round half away from zero."""
    w = np.asarray(w, np.float64)
    other = tuple(a for a in range(w.ndim) if a != axis)
    peak = np.abs(w).max(axis=other) if other else np.abs(w)
    scales = np.where(peak > 0, peak / 127.0, 1.0).astype(np.float32)
    shape = [1] * w.ndim
    shape[axis] = -1
    q = w / scales.astype(np.float64).reshape(shape)
    q = np.sign(q) * np.floor(np.abs(q) + 0.5)
    return np.clip(q, -127, 127).astype(np.int8), scales


def quantize_bias_per_channel(b, input_scale, weight_scales):
    """Float bias -> int32 bias at scale input_scale x weight_scales[c];
    returns (data, scales)."""
    scales = (np.float32(input_scale) * np.asarray(weight_scales, np.float32)).astype(np.float64)
    q = np.asarray(b, dtype=np.float64) / scales
    q = np.sign(q) * np.floor(np.abs(q) + 0.5)
    return np.clip(q, INT32_MIN, INT32_MAX).astype(np.int32), scales.astype(np.float32)


def dequantize(q, scale, zero_point):
    return (np.asarray(q, dtype=np.float64) - zero_point) * float(np.float32(scale))
