"""Grows a trained detector without changing what it computes, so training
can continue from the smaller model's weights: every head by a hidden 1x1
layer or by a class branch, the backbone by stride-1 blocks after chosen
stages.

A new layer passes its input through: identity weights (a centred delta for
a depthwise kernel), and batch norm set from the measured statistics of that
input so that it undoes its own normalisation (exactly so in evaluation,
nearly so on a training batch); ReLU6 keeps values already in 0..6. A head's
hidden layer may be wider than its input: the extra channels start as small
random projections held in ReLU6's active range, and the projections read
them with zero weights, so they contribute nothing until training gives them
a use. A class branch starts the same way: small random projections that
the class projection reads with zero weights.
"""
import torch

from model import Detector

EXTRA_WEIGHT_STD = 0.1


@torch.no_grad()
def output_stats(model, modules, batches, count):
    """The mean and variance of every channel of each module's output."""
    sums = [None] * len(modules)
    handles = []
    for k, module in enumerate(modules):
        def hook(mod, inp, out, k=k):
            x = out.transpose(0, 1).flatten(1).double()
            s = torch.stack([x.sum(1), (x * x).sum(1), torch.full_like(x[:, 0], x.shape[1])])
            sums[k] = s if sums[k] is None else sums[k] + s
        handles.append(module.register_forward_hook(hook))
    model.eval()
    for _ in range(count):
        model(next(batches)[0])
    for h in handles:
        h.remove()
    stats = []
    for s in sums:
        mean = s[0] / s[2]
        stats.append((mean.float(), (s[1] / s[2] - mean * mean).clamp(min=0).float()))
    return stats


def undo_normalisation(bn, mean, var):
    """Batch norm that returns inputs of this mean and variance unchanged."""
    bn.running_mean.copy_(mean)
    bn.running_var.copy_(var)
    bn.weight.copy_(torch.sqrt(var + bn.eps))
    bn.bias.copy_(mean)


@torch.no_grad()
def pass_through_block(block, mean, var):
    """A stride-1 separable block (depthwise, pointwise) set to the identity."""
    dw, pw = block[0], block[1]
    dw[0].weight.zero_()
    dw[0].weight[:, 0, 1, 1] = 1
    undo_normalisation(dw[1], mean, var)
    pw[0].weight.copy_(torch.eye(pw[0].out_channels)[:, :, None, None])
    undo_normalisation(pw[1], mean, var)


@torch.no_grad()
def grow_head(old, new, mean, var):
    cin = old.dw[0].out_channels
    conv, bn = new.hidden[0], new.hidden[1]
    conv.weight.zero_()
    conv.weight[:cin, :, 0, 0] = torch.eye(cin)
    conv.weight[cin:].normal_(0, EXTRA_WEIGHT_STD)
    # The extra channels' input statistics follow from their projection.
    w_extra = conv.weight[cin:, :, 0, 0]
    undo_normalisation(bn, torch.cat([mean, w_extra @ mean]), torch.cat([var, (w_extra * w_extra) @ var]))
    bn.weight[cin:] = 1
    bn.bias[cin:] = 1
    for proj_old, proj_new in ((old.box, new.box), (old.cls, new.cls)):
        proj_new.weight.zero_()
        proj_new.weight[:, :cin] = proj_old.weight
        proj_new.bias.copy_(proj_old.bias)


@torch.no_grad()
def grow_class_branch(old, new):
    width = old.cls.in_channels
    branch = new.cls_hidden
    branch.weight.normal_(0, EXTRA_WEIGHT_STD)
    branch.bias.fill_(1.0)
    new.cls.weight.zero_()
    new.cls.weight[:, :width] = old.cls.weight
    new.cls.bias.copy_(old.cls.bias)


# A gated branch's start: every channel's input weights this small and its
# bias this far below zero keep it at zero on every cell, and the class
# projection reads it raising the two-dimensional logit and lowering the
# one-dimensional one, so the first cells that open it push the class that
# way.
GATE_WEIGHT_STD = 0.02
GATE_READING = 0.05


@torch.no_grad()
def close_class_branches(model, bias):
    """Restarts every head's class branch shut: bias `bias` (well below
    zero), small input weights, and projection columns that read it towards
    the two-dimensional class. The network computes what it did before, and
    a graft of it is the base file's outputs on every cell."""
    for head in model.heads:
        branch = head.cls_hidden
        branch.weight.normal_(0, GATE_WEIGHT_STD)
        branch.bias.fill_(bias)
        width = head.box.in_channels
        reading = head.cls.weight[:, width:, 0, 0]  # rows: background, 2-D, 1-D per anchor
        reading.zero_()
        reading[1::3] = GATE_READING
        reading[2::3] = -GATE_READING


@torch.no_grad()
def grow(model, batches, head_hidden=None, backbone_repeats=None, class_hidden=None, count=8):
    """`model` grown to a hidden layer of head_hidden x the head's channels,
    to a class branch of class_hidden x the head's channels and to
    backbone_repeats extra blocks per backbone stage (None: as is)."""
    head_hidden = model.head_hidden if head_hidden is None else head_hidden
    class_hidden = model.class_hidden if class_hidden is None else class_hidden
    repeats = model.backbone_repeats if backbone_repeats is None else list(backbone_repeats)
    if head_hidden != model.head_hidden and (model.head_hidden or head_hidden < 1):
        raise SystemExit("heads grow once, to a hidden layer at least as wide as their input")
    if class_hidden != model.class_hidden and (model.class_hidden or head_hidden != model.head_hidden):
        raise SystemExit("a class branch grows once, on heads that keep their shape")
    if any(new < old for new, old in zip(repeats, model.backbone_repeats)):
        raise SystemExit("the backbone only grows")
    grown = Detector(head_hidden=head_hidden, backbone_repeats=repeats, class_hidden=class_hidden)
    # Old backbone block i moves to new position moved[i]; inserted blocks
    # follow the last block of their stage.
    moved, inserted, new_index = [], [], 0
    for have, want in zip(model.backbone_repeats, repeats):
        for _ in range(1 + have):
            moved.append(new_index); new_index += 1
        inserted.append((len(moved) - 1, list(range(new_index, new_index + want - have))))
        new_index += want - have
    own = grown.state_dict()
    state = {}
    for key, value in model.state_dict().items():
        if key.startswith("backbone."):
            _, i, rest = key.split(".", 2)
            key = "backbone.%d.%s" % (moved[int(i)], rest)
        if key in own and own[key].shape == value.shape:
            state[key] = value
    grown.load_state_dict(state, strict=False)
    taps = [model.backbone[i] for i, _ in inserted] + [head.dw for head in model.heads]
    stats = output_stats(model, taps, batches, count)
    for (_, blocks), (mean, var) in zip(inserted, stats):
        for j in blocks:
            pass_through_block(grown.backbone[j], mean, var)
    if head_hidden != model.head_hidden:
        for old, new, (mean, var) in zip(model.heads, grown.heads, stats[len(inserted):]):
            grow_head(old, new, mean, var)
    if class_hidden != model.class_hidden:
        for old, new in zip(model.heads, grown.heads):
            grow_class_branch(old, new)
    return grown
