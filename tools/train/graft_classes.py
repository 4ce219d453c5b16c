"""Writes a candidate's class projections into an exported detector, leaving
every other byte of it as it was.

Run:
  /usr/bin/python3 tools/train/graft_classes.py BASE.tflite BASE_WEIGHTS.pt CANDIDATE.pt OUT.tflite \
      [--fraction F]

For a candidate trained with `train.py --classes-only` from BASE_WEIGHTS.pt
(the float weights BASE.tflite was exported from). A fresh export
recalibrates the whole network on the calibration shards, and with other
shards the quantised boxes and corners shift by a step here and there: the
development images and camera frames then move by a few detections with the
float weights unchanged, as much as the class projections being judged do.
Grafted, the candidate keeps the base file's boxes, corners and output
ranges bit for bit, and only its class scores change: each class
projection becomes the base file's dequantised weights and bias plus what
training changed in them (so the base export's score offset and bias
correction carry over), requantised with the base input scale. With
`--fraction F` only that share of the change is taken: the class logits are
linear in the projection, so every fraction lies on the straight way from
the base's scores to the candidate's, without training again.

A candidate grown with class branches (`train.py --class-hidden`) gets each
branch written in front of its class projection: a 1x1 convolution (ReLU6,
the features' own uint8 range) over the features the projection reads, and
the two joined along the channels, so the projection reads the base
features unchanged and the branch after them. A branch channel that no
input can open (its bias below zero by more than its weights can lift it)
is left out with the projection's columns that read it: the outputs stay
the same bit for bit, and the pass is shorter. The fraction then scales the
projection's change and the branch's columns alike.

With `--keep-projection` (a candidate trained with `train.py
--frozen-projection`, whose projection columns over the shared features and
bias are the base's) the projection keeps the base file's bytes, scale, zero
point and bias exactly, and only the branch's columns are quantised, with
that scale and zero point. Requantising the whole projection moves every
anchor's score by up to a step, enough to swap the client's choice between
two near-tied detections; kept, a cell whose branch rounds to zero gives
the base file's class outputs bit for bit (`branch_exactness.py` checks it).
"""
import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from modelkit import quant as mq, reader  # noqa: E402

import export  # noqa: E402


def class_deltas(base_weights, candidate, fraction=1.0):
    """Per head, the change of the class projection's weight [out, in] and
    bias over the base's inputs, and the class branch (its weight [hidden,
    in], bias, and the projection's columns that read it) or None; refuses
    a candidate that differs from the base anywhere else."""
    base = torch.load(base_weights, map_location="cpu")["model"]
    cand = torch.load(candidate, map_location="cpu")["model"]
    branch_keys = {k for k in cand if ".cls_hidden." in k}
    if base.keys() != cand.keys() - branch_keys:
        raise SystemExit("the candidate's network differs from the base's")
    moved = [k for k in base if ".cls." not in k and not torch.equal(base[k], cand[k])]
    if moved:
        raise SystemExit("the candidate differs outside the class projections: " + ", ".join(moved[:5]))

    def matrix(t):
        return t.numpy()[:, :, 0, 0].astype(np.float64)

    deltas = []
    k = 0
    while "heads.%d.cls.weight" % k in base:
        w, b = "heads.%d.cls.weight" % k, "heads.%d.cls.bias" % k
        width = base[w].shape[1]
        branch = None
        if "heads.%d.cls_hidden.weight" % k in cand:
            branch = (matrix(cand["heads.%d.cls_hidden.weight" % k]),
                      cand["heads.%d.cls_hidden.bias" % k].numpy().astype(np.float64),
                      fraction * matrix(cand[w][:, width:]))
        deltas.append((fraction * (matrix(cand[w][:, :width]) - matrix(base[w])),
                       fraction * (cand[b] - base[b]).numpy().astype(np.float64), branch))
        k += 1
    return deltas


def can_open(w_q, w_zp, b_q, x_zp):
    """Per branch channel, whether any uint8 input can lift its accumulator
    above zero. A channel that cannot is held at the zero point by ReLU6 on
    every input, so the projection's columns that read it add nothing:
    leaving the channel out gives the same outputs bit for bit, and the
    others keep the quantisation they had with it."""
    w = w_q.astype(np.int64) - w_zp
    # Each input's term is largest at one end of the uint8 range.
    best = np.maximum(w * (0 - x_zp), w * (255 - x_zp)).sum(1)
    return best + b_q.astype(np.int64) > 0


def add_branch(g, op, branch, name):
    """Inserts a class branch in front of the class projection `op`; returns
    the float weights the projection gets for the branch's channels."""
    x = op.inputs[0]
    weight, bias, reading = branch
    w_scale, w_zp = mq.choose_uint8_params(weight.min(), weight.max())
    w_q = mq.quantize_uint8(weight, w_scale, w_zp)
    b_q, b_scale = mq.quantize_bias(bias, x.scale, w_scale)
    open_ = can_open(w_q, w_zp, b_q, x.zero_point)
    if not open_.all():
        print("%s: %d of %d channels shut on every input, left out"
              % (name, int((~open_).sum()), len(open_)))
    w_q, b_q, reading = w_q[open_], b_q[open_], reading[:, open_]
    if not open_.any():
        return reading
    wq = g.const(name + "/weights", w_q[:, None, None, :], scale=w_scale, zero_point=w_zp)
    bq = g.const(name + "/bias", b_q, scale=b_scale)
    # ReLU6 at the features' own range, so joining the two needs no rescaling.
    hidden = g.conv2d(x, wq, bq, activation="RELU6", scale=x.scale, zero_point=x.zero_point, name=name)
    joined = g.concatenation([x, hidden], axis=3, scale=x.scale, zero_point=x.zero_point,
                             name=name + "/joined")
    new_ops = g.ops[-2:]
    del g.ops[-2:]
    at = g.ops.index(op)
    g.ops[at:at] = new_ops
    op.inputs[0] = joined
    return reading


def graft(base_tflite, deltas, keep_projection=False):
    g = reader.load(base_tflite)
    producers = {op.outputs[0].name: op for op in g.ops}
    for k, (dw, db, branch) in enumerate(deltas):
        op = producers["class%d" % k]
        x, w, b = op.inputs
        if keep_projection:
            if branch is None or np.abs(dw).max() > 0 or np.abs(db).max() > 0:
                raise SystemExit("--keep-projection needs a class branch and the base's projection "
                                 "(train.py --frozen-projection)")
            reading = add_branch(g, op, branch, "class%d_branch" % k)
            low, high = (0 - w.zero_point) * w.scale, (255 - w.zero_point) * w.scale
            clipped = int(((reading < low - w.scale / 2) | (reading > high + w.scale / 2)).sum())
            if clipped:
                print("head %d: %d branch weights clipped to the projection's range" % (k, clipped))
            q = mq.quantize_uint8(reading[:, None, None, :], w.scale, w.zero_point)
            w.data = np.concatenate([w.data, q], axis=3)
            w.shape = list(w.data.shape)
            continue
        weights = (w.data.astype(np.float64) - w.zero_point) * w.scale + dw[:, None, None, :]
        bias = b.data.astype(np.float64) * b.scale + db
        if branch is not None:
            reading = add_branch(g, op, branch, "class%d_branch" % k)
            weights = np.concatenate([weights, reading[:, None, None, :]], axis=3)
        w.scale, w.zero_point = mq.choose_uint8_params(weights.min(), weights.max())
        w.data = mq.quantize_uint8(weights, w.scale, w.zero_point)
        w.shape = list(w.data.shape)
        b.data, b.scale = mq.quantize_bias(bias, x.scale, w.scale)
    return g


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("base_tflite")
    ap.add_argument("base_weights")
    ap.add_argument("candidate")
    ap.add_argument("out")
    ap.add_argument("--fraction", type=float, default=1.0,
                    help="share of the candidate's change to the class projections to take")
    ap.add_argument("--keep-projection", action="store_true",
                    help="keep the base projection's bytes, scale and bias; quantise only the "
                         "branch's columns, with the base's scale")
    args = ap.parse_args()
    deltas = class_deltas(args.base_weights, args.candidate, args.fraction)
    graft(args.base_tflite, deltas, args.keep_projection).save(args.out)
    export.check_contract(args.out)
    print("wrote", args.out, os.path.getsize(args.out), "bytes; contract checked")


if __name__ == "__main__":
    main()
