"""Anchor geometry of the detector, identical to the client's embedded table.

Anchor j of layer k sits at the top-left corner of its grid cell,
(column * stride, row * stride), and has the table's height and width.
"""
import math

import numpy as np

STRIDES = [16, 32, 64, 128, 256, 512]
ANCHORS_PER_LAYER = [5, 7, 7, 7, 5, 5]
LAYOUT = [
    [(0.075, 1), (0.1, 1), (0.125, 1), (0.2, 2), (0.2, 0.5)],
    [(0.15, 1), (0.2, 1), (0.25, 1), (0.35, 2), (0.35, 0.5), (0.35, 3), (0.35, 0.3333)],
    [(0.3, 1), (0.4, 1), (0.5, 1), (0.5, 2), (0.5, 0.5), (0.5, 3), (0.5, 0.3333)],
    [(0.6, 1), (0.8, 1), (1.0, 1), (0.65, 2), (0.65, 0.5), (0.65, 3), (0.65, 0.3333)],
    [(1.0, 1), (0.8, 2), (0.8, 0.5), (0.8, 3), (0.8, 0.3333)],
    [(1.0, 1), (0.95, 2), (0.95, 0.5), (0.95, 3), (0.95, 0.3333)],
]
BOX_SCALES = (10.0, 10.0, 5.0, 5.0)  # y, x, height, width
KEYPOINT_SCALES = (10.0, 10.0)       # y, x
NUM_KEYPOINTS = 4
CODE_SIZE = 4 + 2 * NUM_KEYPOINTS
NUM_CLASSES = 2                     # TWO_D, ONE_D; outputs add a background column


def layer_sizes():
    """Per layer, the (height, width) of each anchor in float32 as the client computes them."""
    out = []
    for pairs in LAYOUT:
        sizes = []
        for scale, aspect in pairs:
            s = np.float32(scale) * np.float32(320)
            r = np.float32(math.sqrt(np.float32(aspect)))
            sizes.append((float(np.float32(s / r)), float(np.float32(s * r))))
        out.append(sizes)
    return out


def grid(height, width, stride):
    return (height + stride - 1) // stride, (width + stride - 1) // stride


def anchors(height, width):
    """All anchors for an input of height x width as an [N, 4] array (x, y, w, h), model order."""
    rows_out = []
    for stride, sizes in zip(STRIDES, layer_sizes()):
        rows, cols = grid(height, width, stride)
        ys, xs = np.meshgrid(np.arange(rows) * stride, np.arange(cols) * stride, indexing="ij")
        hw = np.array(sizes, np.float32)
        a = np.zeros((rows, cols, len(sizes), 4), np.float32)
        a[..., 0] = xs[:, :, None]
        a[..., 1] = ys[:, :, None]
        a[..., 2] = hw[:, 1]
        a[..., 3] = hw[:, 0]
        rows_out.append(a.reshape(-1, 4))
    return np.concatenate(rows_out)
