"""Brings dead ReLU6 units of the 1-D decoder back to life.

The exported graphs fuse ReLU6 into every hidden layer, so there is no leaky
variant to fall back on: a unit whose input sum stays below zero on every
sample gets no gradient and never recovers. Early training with a high rate
leaves about half the extractor's channels in that state. A dead unit is
given fresh random incoming weights and a bias that puts its threshold at
the median of its new input sum over a batch, so it fires on about half of
the samples again; units that are alive are left alone.
"""
import math

import torch
import torch.nn.functional as F

import oned_model as M

# Units active on fewer samples than this are treated as dead.
ALIVE_FRACTION = 0.005


def _revive_units(weight, bias, pre_of, channel_dim, generator):
    """weight/bias: parameters (output unit first); pre_of(): the layer's
    input sum [.., units, ..] with the current parameters. Returns how many
    units were revived."""
    with torch.no_grad():
        pre = pre_of()
        units = pre.shape[channel_dim]
        active = (pre > 0).transpose(0, channel_dim).reshape(units, -1).float().mean(1)
        dead = torch.nonzero(active < ALIVE_FRACTION).flatten()
        if len(dead) == 0:
            return 0
        fan_in = weight[0].numel()
        fresh = torch.randn(weight[dead].shape, generator=generator) * math.sqrt(2.0 / fan_in)
        weight[dead] = fresh
        bias[dead] = 0.0
        pre = pre_of().transpose(0, channel_dim).reshape(units, -1)
        bias[dead] = -pre[dead].median(dim=1).values
        return len(dead)


def revive(ext, tok, pixels, owners, windows, seed=0):
    """Revives the dead units of both networks on one batch (strip pixels
    [B, 32, 704], and the teacher-forced rows of tok's forward). Returns the
    number of revived units per layer name."""
    generator = torch.Generator().manual_seed(seed)
    counts = {}
    with torch.no_grad():
        x = ((pixels - 128.0) / 128.0).unsqueeze(1)
        for i, layer in enumerate(ext.layers):
            def pre_of(layer=layer, x=x):
                layer.act = False
                try:
                    return layer(x)
                finally:
                    layer.act = True
            counts["extractor/%d" % i] = _revive_units(layer.conv.weight, layer.conv.bias, pre_of, 1,
                                                       generator)
            x = layer(x)
        features = x.squeeze(2).permute(0, 2, 1)

        for name in ("query", "mix1", "mix2", "hidden"):
            target = getattr(tok, name)
            seen = {}
            original = M.TokenModel._fc

            def recording_fc(layer, inp, act, target=target, seen=seen):
                if layer is target:
                    seen["input"] = inp
                return original(layer, inp, act)

            M.TokenModel._fc = staticmethod(recording_fc)
            try:
                tok(features, owners, windows)
            finally:
                M.TokenModel._fc = staticmethod(original)
            inp = seen["input"]
            counts["token_model/" + name] = _revive_units(
                target.weight, target.bias, lambda: F.linear(inp, target.weight, target.bias),
                inp.dim() - 1, generator)
    return counts
