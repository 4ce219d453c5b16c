"""Which training term keeps a class branch shut on a symbol: per term of
step 5's class fine-tune, its gradient on the branch inputs (summed over the
channels) at the cell of the reference's best-scoring anchor. A positive
figure shuts the branch there, a negative one opens it.

  /usr/bin/python3 tools/train/branch_pull.py CHECKPOINT REFERENCE INPUT... [--free-sightings-slack]

An INPUT is an image file, scaled to 320x320 and labelled as one
two-dimensional symbol filling it, or SHARD.npz:INDEX, a generated scene
with its own labels. The weights and options are step 5's (README.md).
"""
import argparse
import os

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np  # noqa: E402
import torch  # noqa: E402
from PIL import Image  # noqa: E402

import anchors as anchor_table  # noqa: E402
import train as T  # noqa: E402
from data import encode_targets, load_shard  # noqa: E402
from model import from_state  # noqa: E402

THRESHOLD = -0.6
SIDE = 320
# (name, weight) of each term, step 5's options: --keep-found 8, --keep-detections,
# --keep-winners and --keep-sightings 32 (--faint-winners to 3 logits,
# --sightings-margin 0.25), --gate-quiet 10.
TERMS = ("class", "found", "detect", "winners", "faint", "sight", "gate")


def inputs(names):
    for name in names:
        if name.endswith(".npz") or ".npz:" in name:
            shard, index = name.rsplit(":", 1)
            images, labels = load_shard(shard)
            yield name, images[int(index)].astype(np.float32), labels[int(index)]
        else:
            image = Image.open(name).convert("L").resize((SIDE, SIDE), Image.BILINEAR)
            whole = np.array([[T.TWO_DIMENSIONAL, 0, 0, SIDE - 1, 0, SIDE - 1, SIDE - 1, 0, SIDE - 1]],
                             np.float32)
            yield name, np.asarray(image, np.float32), whole


def layer_of(index, shape):
    """The head of anchor `index` in the model's anchor order."""
    at = 0
    for layer, (stride, pairs) in enumerate(zip(anchor_table.STRIDES, anchor_table.LAYOUT)):
        rows, cols = anchor_table.grid(*shape, stride)
        at += rows * cols * len(pairs)
        if index < at:
            return layer, stride
    raise IndexError(index)


def terms(model, starting, activity, image, label, free_slack):
    outputs = model(torch.from_numpy(image[None, None]))
    reference = starting.take()
    anc = T.anchors_for(image.shape)
    cls, box, kps = (torch.from_numpy(v[None]) for v in encode_targets(label, anc, 3))
    npos = max(int((cls > 0).sum()), 1)
    _, _, class_l = T.detection_loss(outputs, cls, box, kps, T.anchor_hw_for(image.shape), 0.1, 0.7,
                                     T.QUALITY_SPAN, 2.0, 20.0)
    free = T.missed_two_dimensional([label], anc, reference, THRESHOLD)
    codes, _ = T.flatten_outputs(outputs)
    values = (
        class_l,
        8 * T.kept_found_loss(outputs, reference, cls, THRESHOLD),
        32 * T.kept_detections_loss(outputs, reference, free, THRESHOLD, npos),
        32 * T.kept_winners_loss(outputs, T.suppression_pairs(codes, reference, anc, free, THRESHOLD),
                                 npos),
        32 * T.kept_faint_winners_loss(outputs, T.faint_winner_pairs(codes, reference, anc,
                                                                     THRESHOLD - 3.0), npos),
        32 * T.kept_sightings_loss(outputs, reference, THRESHOLD, npos, 0.25,
                                   free if free_slack else None),
        10 * activity.gate(T.cells_of(free, outputs)),
    )
    winner = int(reference[0, :, 1:].max(-1).values.argmax())
    layer, stride = layer_of(winner, image.shape)
    col, row = int(anc[winner, 0]) // stride, int(anc[winner, 1]) // stride
    branch_in = activity.outputs[layer]
    pulls = []
    for value in values:
        grad = None
        if torch.is_tensor(value) and value.requires_grad:
            grad, = torch.autograd.grad(value, branch_in, retain_graph=True, allow_unused=True)
        pulls.append(0.0 if grad is None else float(grad[0, :, row, col].sum()))
    activity.clear()
    scores = reference[0, winner]
    return pulls, (stride, float(scores[1]), float(scores[2]), bool(free[0, winner]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoint")
    ap.add_argument("reference")
    ap.add_argument("inputs", nargs="+")
    ap.add_argument("--free-sightings-slack", action="store_true")
    args = ap.parse_args()
    torch.set_num_threads(1)
    model = from_state(torch.load(args.checkpoint))
    model.train()
    for module in model.modules():
        if isinstance(module, torch.nn.BatchNorm2d):
            module.eval()
    for head in model.heads:
        head.open_gate_gradient = True
    starting = T.StartingScores(model, from_state(torch.load(args.reference)))
    activity = T.BranchActivity(model)
    print("%-40s" % "input" + "".join("%9s" % t for t in TERMS) + "   winner: stride, 2-D, 1-D logit, free")
    for name, image, label in inputs(args.inputs):
        pulls, (stride, two_d, one_d, free) = terms(model, starting, activity, image, label,
                                                    args.free_sightings_slack)
        print("%-40s" % name[-40:] + "".join("%9.3f" % p for p in pulls) +
              "   %d %6.2f %6.2f %d" % (stride, two_d, one_d, free))


if __name__ == "__main__":
    main()
