"""Grows a trained detector's heads by a hidden 1x1 layer without changing
what it computes, so training can continue from the smaller model's weights.

The hidden layer's first channels pass the head's depthwise output through
unchanged: identity weights, and batch norm set from the measured statistics
of that output so that it undoes its own normalisation (exactly so in
evaluation, nearly so on a training batch; ReLU6 keeps values already in
0..6). The remaining channels start as small random projections held in
ReLU6's active range, and the projections read them with zero weights: they
contribute nothing until training gives them a use.
"""
import torch

from model import Detector

EXTRA_WEIGHT_STD = 0.1


@torch.no_grad()
def head_input_stats(model, batches, count):
    """Per head, the mean and variance of every channel of its depthwise output."""
    sums = [None] * len(model.heads)
    handles = []
    for k, head in enumerate(model.heads):
        def hook(mod, inp, out, k=k):
            x = out.transpose(0, 1).flatten(1).double()
            s = torch.stack([x.sum(1), (x * x).sum(1), torch.full_like(x[:, 0], x.shape[1])])
            sums[k] = s if sums[k] is None else sums[k] + s
        handles.append(head.dw.register_forward_hook(hook))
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


@torch.no_grad()
def grow_heads(model, head_hidden, batches, count=8):
    grown = Detector(head_hidden=head_hidden)
    own = grown.state_dict()
    grown.load_state_dict({k: v for k, v in model.state_dict().items()
                           if k in own and own[k].shape == v.shape}, strict=False)
    for (mean, var), old, new in zip(head_input_stats(model, batches, count), model.heads, grown.heads):
        cin = old.dw[0].out_channels
        conv, bn = new.hidden[0], new.hidden[1]
        width = conv.out_channels
        conv.weight.zero_()
        conv.weight[:cin, :, 0, 0] = torch.eye(cin)
        conv.weight[cin:].normal_(0, EXTRA_WEIGHT_STD)
        # Statistics of the extra channels' inputs follow from the projection.
        w_extra = conv.weight[cin:, :, 0, 0]
        run_mean = torch.cat([mean, w_extra @ mean])
        run_var = torch.cat([var, (w_extra * w_extra) @ var])
        bn.running_mean.copy_(run_mean)
        bn.running_var.copy_(run_var)
        bn.weight.copy_(torch.cat([torch.sqrt(var + bn.eps), torch.ones(width - cin)]))
        bn.bias.copy_(torch.cat([mean, torch.ones(width - cin)]))
        for proj_old, proj_new in ((old.box, new.box), (old.cls, new.cls)):
            proj_new.weight.zero_()
            proj_new.weight[:, :cin] = proj_old.weight
            proj_new.bias.copy_(proj_old.bias)
    return grown
