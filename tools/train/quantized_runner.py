"""Runs an exported .tflite detector with modelkit's bit-exact numpy reference."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from modelkit import quant as mq, reader, reference  # noqa: E402

from anchors import CODE_SIZE, NUM_CLASSES  # noqa: E402


class TfliteRunner:
    def __init__(self, path):
        self.graph = reader.load(path)

    def __call__(self, image):
        outs = reference.run(self.graph, [image[None, :, :, None].astype(np.uint8)])
        codes, logits = [], []
        for k, (t, data) in enumerate(zip(self.graph.outputs, outs)):
            real = mq.dequantize(data, t.scale, t.zero_point).astype(np.float32)
            if k % 2 == 0:
                codes.append(real.reshape(-1, CODE_SIZE))
            else:
                logits.append(real.reshape(-1, NUM_CLASSES + 1))
        return np.concatenate(codes), np.concatenate(logits)
