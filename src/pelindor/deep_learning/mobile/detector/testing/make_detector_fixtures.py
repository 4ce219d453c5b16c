"""Writes small hand-built detector models for the detector client's tests.

Every model has the detector's shape (uint8 [1, 320, 320, 1] input, box codes
then class scores for six layers at strides 16 to 512 with 5, 7, 7, 7, 5, 5
anchors per cell) but fixed, readable arithmetic instead of trained weights:

  constant.tflite       every cell of every layer outputs the same bytes
                        (CONSTANT_BOXES / CONSTANT_SCORES below);
  constant_nobg.tflite  the same without the background score column;
  bright_spot.tflite    layer 0's ONE_D logit of anchor 0 is
                        (mean brightness of the 16 x 16 cell - 128) / 10,
                        every other logit is -12.8 and every box code puts the
                        keypoints on a square around the anchor (SQUARE);
  and models that break the contract: float_input, rgb_input,
  zero_scale_output, stride8_grid (layer 0 on an 8-pixel grid),
  valid_padding (layer 0 drops a partial cell: right at multiples of 16 only),
  odd_outputs (eleven outputs).

Usage: /usr/bin/python3 make_detector_fixtures.py OUT_DIR
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "..", "..", "..", "tools", "model"))
from modelkit import Graph  # noqa: E402

ANCHORS = (5, 7, 7, 7, 5, 5)
CODE = 12
BOX_SCALE, BOX_ZERO = 0.5, 128
SCORE_SCALE, SCORE_ZERO = 0.1, 128

# Dequantised box code of anchor 1 of layer 0 in the constant models
# (y, x, log h, log w, then y and x of four keypoints); every other anchor's
# code is 0.
CONSTANT_CODE = [1.0, -2.0, 0.5, -1.5, -3.0, -4.0, -3.0, 4.0, 3.0, 4.0, 3.0, -4.0]
# Logits of the constant models: anchor 1 of layer 0 scores TWO_D 0 (the
# probability 0.5 exactly), anchor 2 of layer 5 scores ONE_D 2.5; every other
# logit is -12.8.
LOW = -12.8


def head(g, x, values, scale, zero, name):
    """A 1x1 convolution whose output channel c is values[c] (dequantised)
    everywhere, or, where values[c] is None, (x - 128) in output units."""
    channels = len(values)
    in_ch = x.shape[3]
    weights = np.full((channels, 1, 1, in_ch), 128, np.uint8)
    bias = np.zeros(channels, np.int32)
    for c, v in enumerate(values):
        if v is None:
            weights[c, 0, 0, 0] = 129
            bias[c] = -128
        else:
            bias[c] = int(round(v / scale))
    # Input scale 1 and weight scale = output scale: the multiplier is 1.
    w = g.const(name + "/w", weights, scale=scale, zero_point=128)
    b = g.const(name + "/b", bias, scale=scale)
    return g.conv2d(x, w, b, stride=1, padding="SAME", scale=scale,
                    zero_point=zero, name=name)


def backbone(g, x, first_stride=16, first_padding="SAME"):
    """Per-cell mean brightness at strides 16 (or first_stride) .. 512."""
    k = first_stride
    in_ch = x.shape[3]
    mean = g.const("mean/w", np.ones((1, k, k, in_ch), np.uint8),
                   scale=1.0 / (k * k * in_ch), zero_point=0)
    f = g.conv2d(x, mean, None, stride=k, padding=first_padding, scale=1.0,
                 zero_point=0, name="mean")
    features = [f]
    one = g.const("down/w", np.ones((1, 1, 1, 1), np.uint8), scale=1.0,
                  zero_point=0)
    for i in range(5):
        f = g.conv2d(f, one, None, stride=2, padding="SAME", scale=1.0,
                     zero_point=0, name="down%d" % i)
        features.append(f)
    return features


def constant_values(layer, anchors, background=True):
    boxes, scores = [], []
    for a in range(anchors):
        code = CONSTANT_CODE if (layer, a) == (0, 1) else [0.0] * CODE
        boxes += code
        logits = [LOW, LOW]
        if (layer, a) == (0, 1):
            logits[0] = 0.0
        if (layer, a) == (5, 2):
            logits[1] = 2.5
        scores += ([LOW] if background else []) + logits
    return boxes, scores


# Keypoint code of the bright-spot models: a square of corners 0.3 anchor
# sides from the anchor point (7.2 pixels for layer 0's first anchor).
SQUARE = [0.0, 0.0, 0.0, 0.0, -3.0, -3.0, -3.0, 3.0, 3.0, 3.0, 3.0, -3.0]


def bright_values(layer, anchors):
    boxes = SQUARE * anchors
    scores = []
    for a in range(anchors):
        scores += [LOW, LOW, None if (layer, a) == (0, 0) else LOW]
    return boxes, scores


def detector(path, values, dtype="uint8", depth=1, first_stride=16,
             layers=6, zero_scale_output=False, first_padding="SAME"):
    g = Graph(description="detector test model")
    if dtype == "float32":
        x = g.input("normalized_input_image_tensor", [1, 320, 320, 1], "float32")
        f = g.conv2d(x, g.const("w", np.ones((1, 16, 16, 1), np.float32)), None,
                     stride=16)
        for i in range(layers):
            for depth_out in (ANCHORS[i] * CODE, ANCHORS[i] * 3):
                w = g.const("w%d_%d" % (i, depth_out),
                            np.ones((depth_out, 1, 1, 1), np.float32))
                g.output(g.conv2d(f, w, None))
        g.save(path)
        return
    x = g.input("normalized_input_image_tensor", [1, 320, 320, depth], "uint8",
                scale=1.0, zero_point=0)
    features = backbone(g, x, first_stride, first_padding)
    for i in range(layers):
        boxes, scores = values(i, ANCHORS[i])
        g.output(head(g, features[i], boxes, BOX_SCALE, BOX_ZERO, "box%d" % i))
        g.output(head(g, features[i], scores, SCORE_SCALE, SCORE_ZERO,
                      "class%d" % i))
    if zero_scale_output:
        g.outputs[0].scale = 0.0
    g.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name + ".tflite")  # noqa: E731
    detector(p("constant"), constant_values)
    detector(p("constant_nobg"), lambda l, a: constant_values(l, a, False))
    detector(p("bright_spot"), bright_values)
    detector(p("float_input"), None, dtype="float32")
    detector(p("rgb_input"), bright_values, depth=3)
    detector(p("zero_scale_output"), bright_values, zero_scale_output=True)
    detector(p("stride8_grid"), bright_values, first_stride=8)
    detector(p("valid_padding"), bright_values, first_padding="VALID")
    # Box codes of all six layers but the last layer's class scores missing.
    def odd(path):
        g = Graph(description="detector test model")
        x = g.input("normalized_input_image_tensor", [1, 320, 320, 1], "uint8",
                    scale=1.0, zero_point=0)
        features = backbone(g, x)
        for i in range(6):
            boxes, scores = bright_values(i, ANCHORS[i])
            g.output(head(g, features[i], boxes, BOX_SCALE, BOX_ZERO, "box%d" % i))
            if i < 6 - 1:
                g.output(head(g, features[i], scores, SCORE_SCALE, SCORE_ZERO,
                              "class%d" % i))
        g.save(path)

    odd(p("odd_outputs"))


if __name__ == "__main__":
    main()
