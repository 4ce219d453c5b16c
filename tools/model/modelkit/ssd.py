"""A MobileNet-style single-shot detector graph with random weights, shaped
like the barcode detector: uint8 input [1, H, W, 1], six feature layers
(strides 16 to 512) with a box head (anchors x 12) and a class head
(anchors x 3) each, twelve uint8 outputs in the order box 0, class 0, box 1,
... Only CONV_2D, DEPTHWISE_CONV_2D and PAD (before stride-2 depthwise
convolutions) are used.

Weights are random; each output scale is calibrated on a random sample so
that activations spread over the uint8 range instead of saturating, which
exercises the rounding paths a trained model would.
"""

import numpy as np

from . import reference
from .graph import Graph

ANCHORS_PER_LAYER = (5, 7, 7, 7, 5, 5)


class _Builder:
    def __init__(self, g, rng, sample):
        self.g, self.rng, self.n = g, rng, 0
        self.values = {g.inputs[0].index: sample}

    def _weights(self, shape, x, depthwise):
        self.n += 1
        w_scale = 1.0 / 64.0
        w = self.g.const("w%d" % self.n,
                         self.rng.integers(0, 256, shape, dtype=np.uint8),
                         scale=w_scale, zero_point=int(self.rng.integers(118, 138)))
        channels = shape[3] if depthwise else shape[0]
        b_scale = float(np.float32(x.scale) * np.float32(w_scale))
        b = self.g.const("b%d" % self.n, self.rng.integers(
            -3000, 3000, channels).astype(np.int32), scale=b_scale)
        return w, b

    def _calibrate(self, x, w, b, y, depthwise, relu6):
        """Sets y's scale and zero point from the sample's accumulator."""
        op = self.g.ops[-1]
        acc = reference.conv_accumulator(self.values[x.index], x, w, b,
                                         op.options, depthwise)
        real = acc * (float(np.float32(x.scale)) * float(np.float32(w.scale)))
        if relu6:
            top = min(6.0, max(float(np.percentile(real, 99)), 1e-3))
            y.scale, y.zero_point = float(np.float32(top / 250.0)), 0
        else:
            spread = max(float(np.std(real)), 1e-3)
            y.scale, y.zero_point = float(np.float32(spread * 6.0 / 255.0)), 128
        fn = reference.depthwise_conv2d if depthwise else reference.conv2d
        self.values[y.index] = fn(self.values[x.index], x, w, b, y, op.options)
        return y

    def conv(self, x, out_ch, k=1, stride=1, relu6=True, name=None):
        w, b = self._weights((out_ch, k, k, x.shape[3]), x, False)
        y = self.g.conv2d(x, w, b, stride=stride, padding="SAME",
                          activation="RELU6" if relu6 else "NONE",
                          scale=1.0, zero_point=0, name=name)
        return self._calibrate(x, w, b, y, False, relu6)

    def dw(self, x, stride=1):
        w, b = self._weights((1, 3, 3, x.shape[3]), x, True)
        padding = "SAME"
        if stride == 2:
            p = self.g.pad(x, [[0, 0], [0, 1], [0, 1], [0, 0]])
            self.values[p.index] = reference.pad(
                self.values[x.index], x, self.g.ops[-1].inputs[1].data)
            x, padding = p, "VALID"
        y = self.g.depthwise_conv2d(x, w, b, stride=stride, padding=padding,
                                    activation="RELU6", scale=1.0,
                                    zero_point=0)
        return self._calibrate(x, w, b, y, True, True)


def mobilenet_ssd(height=320, width=320, width_multiplier=0.25, seed=0):
    """Returns (graph, multiply-accumulates at the given input size)."""
    rng = np.random.default_rng(seed)
    g = Graph(description="random mobilenet-ssd")
    x = g.input("normalized_input_image_tensor", [1, height, width, 1], "uint8",
                scale=0.0078125, zero_point=128)
    m = _Builder(g, rng, rng.integers(0, 256, (1, height, width, 1),
                                      dtype=np.uint8))

    def ch(c):
        return max(8, int(c * width_multiplier))

    y = m.conv(x, ch(32), k=3, stride=2)
    for out, stride in [(64, 1), (128, 2), (128, 1), (256, 2), (256, 1),
                        (512, 2), (512, 1), (512, 1), (512, 1), (512, 1),
                        (512, 1)]:
        y = m.conv(m.dw(y, stride), ch(out))
    features = [y]
    y = m.conv(m.dw(y, 2), ch(1024))
    y = m.conv(m.dw(y, 1), ch(1024))
    features.append(y)
    for mid, out in [(256, 512), (128, 256), (128, 256), (64, 128)]:
        y = m.conv(y, ch(mid))
        y = m.conv(y, ch(out), k=3, stride=2)
        features.append(y)
    for k, (f, a) in enumerate(zip(features, ANCHORS_PER_LAYER)):
        g.output(m.conv(f, a * 12, relu6=False, name="box_%d" % k))
        g.output(m.conv(f, a * 3, relu6=False, name="class_%d" % k))
    return g, macs(g)


def macs(g):
    """Multiply-accumulates of the graph's convolutions at its stored shapes."""
    total = 0
    for op in g.ops:
        if op.code in (3, 4):
            y, w = op.outputs[0], op.inputs[1]
            per_output = (int(np.prod(w.shape[1:])) if op.code == 3
                          else int(np.prod(w.shape[1:3])))
            total += int(np.prod(y.shape)) * per_output
    return total
