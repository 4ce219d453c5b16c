"""Exports a detector checkpoint to a uint8 .tflite model through modelkit.

Run:
  /usr/bin/python3 tools/train/export.py CHECKPOINT OUT.tflite [--calibration DIR]
CHECKPOINT is either a float training checkpoint (batch norm is folded and the
head output ranges are calibrated on generator shards) or a quantisation-aware
checkpoint written by train.py --qat (its own ranges are used).
"""
import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from modelkit import Graph, quant as mq  # noqa: E402

import anchors as anchor_table  # noqa: E402
from anchors import NUM_CLASSES  # noqa: E402
from data import ShardBatches  # noqa: E402
from modelkit import graph as mgraph, reader, reference  # noqa: E402
from model import from_state  # noqa: E402
from quant import QuantGraph, calibrated_graph  # noqa: E402

INPUT_NAME = "normalized_input_image_tensor"
# The operators the detector client's resolver registers, with their newest version.
CLIENT_OPERATORS = {
    mgraph.CONCATENATION: 2, mgraph.CONV_2D: 3, mgraph.DEPTHWISE_CONV_2D: 3, mgraph.PAD: 2,
    mgraph.ADD: 4, mgraph.MUL: 5, mgraph.MEAN: 3, mgraph.HARD_SWISH: 1, mgraph.QUANTIZE: 4,
    mgraph.MAX_POOL_2D: 4, mgraph.TRANSPOSE_CONV: 4, mgraph.LOGISTIC: 2,
}


def lower_class_logits(model, offsets):
    """Subtracts offsets (two-dimensional, one-dimensional) from the class
    logits (not the background column): the same as raising the client's
    fixed 0.5 threshold to sigmoid(offset) for that class."""
    with torch.no_grad():
        for head in model.heads:
            head.cls.bias.view(-1, NUM_CLASSES + 1)[:, 1:] -= torch.tensor(offsets)


def load_graph(checkpoint, calibration_dir, calibration_batches=20, score_offset=(0.0, 0.0),
               equalize=False, bias_correction=0):
    state = torch.load(checkpoint, map_location="cpu")
    if state.get("qat"):
        if any(score_offset) or equalize or bias_correction:
            raise SystemExit("--score-offset, --equalize and --bias-correction apply to float checkpoints")
        return QuantGraph.from_state(state)
    model = from_state(state)
    model.eval()
    lower_class_logits(model, score_offset)
    torch.set_num_threads(3)
    batches = iter(ShardBatches(calibration_dir, 16, seed=123))
    return calibrated_graph(model, batches, calibration_batches, equalize, bias_correction)


def to_tflite(graph, size=320):
    g = Graph(description="barcode detector: MobileNet-style SSD with corner keypoints")
    tensors = {"input": g.input(INPUT_NAME, [1, size, size, 1], "uint8", scale=1.0, zero_point=0)}
    outputs = {}
    for op in graph.folded_ops():
        x = tensors[op["input"]]
        w = op["weight"].numpy().astype(np.float64)
        depthwise = op["groups"] > 1
        # PyTorch [out, in/groups, kh, kw] -> [out, kh, kw, in] or depthwise [1, kh, kw, channels].
        w = w.transpose(1, 2, 3, 0) if depthwise else w.transpose(0, 2, 3, 1)
        w_scale, w_zp = mq.choose_uint8_params(w.min(), w.max())
        wq = g.const(op["name"] + "/weights", mq.quantize_uint8(w, w_scale, w_zp), scale=w_scale, zero_point=w_zp)
        b_q, b_scale = mq.quantize_bias(op["bias"].numpy(), x.scale, w_scale)
        bq = g.const(op["name"] + "/bias", b_q, scale=b_scale)
        if op["relu6"]:
            out_scale, out_zp, act = 6.0 / 255.0, 0, "RELU6"
        else:
            out_scale, out_zp = op["output_qparams"]
            act = "NONE"
        padding = "SAME"
        if op["stride"] == 2:
            # Symmetric one-pixel padding, so every stride-2 stage maps H to ceil(H / 2)
            # with the same alignment as training (SAME would pad only after).
            x = g.pad(x, [[0, 0], [1, 1], [1, 1], [0, 0]], name=op["name"] + "/pad")
            padding = "VALID"
        fn = g.depthwise_conv2d if depthwise else g.conv2d
        y = fn(x, wq, bq, stride=op["stride"], padding=padding, activation=act,
               scale=out_scale, zero_point=out_zp, name=op["name"])
        tensors[op["output"]] = y
        outputs[op["output"]] = y
    for name in graph.outputs:
        g.output(outputs[name])
    return g


def check_contract(path, sizes=((320, 320), (240, 320), (320, 240), (180, 320), (1, 1))):
    """Reads the file back and checks what the detector client relies on."""
    g = reader.load(path)
    for op in g.ops:
        assert op.version <= CLIENT_OPERATORS.get(op.code, 0), ("operator", op.code, op.version)
    (inp,) = g.inputs
    assert inp.dtype == "uint8" and list(inp.shape) == [1, 320, 320, 1], inp.shape
    assert len(g.outputs) == 12
    for t in g.outputs:
        assert t.dtype == "uint8" and t.scale > 0, t.name
    for h, w in sizes:
        outs = reference.run(g, [np.zeros((1, h, w, 1), np.uint8)])
        for k, (stride, count) in enumerate(zip(anchor_table.STRIDES, anchor_table.ANCHORS_PER_LAYER)):
            rows, cols = anchor_table.grid(h, w, stride)
            box, cls = outs[2 * k].shape, outs[2 * k + 1].shape
            assert box == (1, rows, cols, count * anchor_table.CODE_SIZE), (h, w, k, box)
            assert cls == (1, rows, cols, count * (anchor_table.NUM_CLASSES + 1)), (h, w, k, cls)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("out")
    ap.add_argument("--calibration", default="/work/data/det/train")
    ap.add_argument("--score-offset", type=float, default=0.0,
                    help="lower the class logits by this much (fewer false detections)")
    ap.add_argument("--score-offset-one-d", type=float, default=None,
                    help="a different offset for the one-dimensional class (most false "
                         "detections are of that class)")
    ap.add_argument("--equalize", action="store_true",
                    help="rescale quiet channels that feed outlier depthwise kernels (see quant.py)")
    ap.add_argument("--bias-correction", type=int, default=0, metavar="BATCHES",
                    help="correct each channel's mean rounding error, measured on this many "
                         "calibration batches of 16 (see quant.correct_biases)")
    args = ap.parse_args()
    one_d = args.score_offset if args.score_offset_one_d is None else args.score_offset_one_d
    graph = load_graph(args.checkpoint, args.calibration, score_offset=(args.score_offset, one_d),
                       equalize=args.equalize, bias_correction=args.bias_correction)
    g = to_tflite(graph)
    g.save(args.out)
    check_contract(args.out)
    print("wrote", args.out, os.path.getsize(args.out), "bytes; contract checked")


if __name__ == "__main__":
    main()
