"""The neural 1-D decoder's two networks in PyTorch, built only from what the
exported graphs can express (convolutions, depthwise convolutions, fully
connected layers, additions, multiplications, a logistic, a mean over
positions, a table look-up and a concatenation), with optional fake
quantisation that mirrors the exporter's scheme: the extractor's
convolutions have symmetric int8 weights with a scale per output channel,
the token model's layers per-tensor uint8 weights; activations are on the
ReLU6 grid of 6/255 or on ranges calibrated per tensor.

Feature extractor: gray strip [B, 1, 32, 704] (bytes mapped to (p - 128) /
128) -> 44 positions of 64 features [B, 44, 64] in [0, 6], one position per
16 strip pixels, or (set_positions(FINE_POSITIONS)) 88 positions of 32
features, one per 8 pixels (the exported graph lays either out as the
contract's 22 rows of 128).
Token model: the positions + a window of the 9 previous tokens -> logits over
the 242 tokens, two direction scores and two further scores. It looks the
next token up by attention: the window makes a query, every position a key,
and a logistic of their product gates the position where the next token
starts. Training tells the gate where that is, so the look-up is learnt
directly instead of through the token loss alone. The read is the features
of the gated position and of the READ_OFFSETS - 1 positions after it, each
kept apart, so the heads see the token's bars in order.
"""
import math

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

VOCAB = 242
WINDOW = 9
ROWS = 22
FEATURES = 128
POSITIONS = 44
POSITION_FEATURES = ROWS * FEATURES // POSITIONS
POSITION_WIDTH = 704 // POSITIONS
# Positions read from the start of a token: 96 strip pixels, a whole
# character of every symbology at the generator's sizes.
READ_OFFSETS = 6
# Predecessors beyond the first that the training-only head names.
EARLIER = 2
EMBED = 16
QUERY = 128
KEY = 64
HEAD = 256
ACT_SCALE = 6.0 / 255
# The finer layout: below about 4.5 strip pixels a module, positions of 16
# pixels no longer tell the characters of long Code 128 and Code 93 symbols
# apart, even to a probe told where each one starts; positions of 8 pixels
# keep the columns those modules need, at half the features each.
FINE_POSITIONS = 88


def set_positions(count):
    """Lays the features out as `count` positions (44 or FINE_POSITIONS) for
    every network built and every target computed from here on. A token
    still reads 96 strip pixels from its start."""
    global POSITIONS, POSITION_FEATURES, POSITION_WIDTH, READ_OFFSETS
    if count not in (44, FINE_POSITIONS):
        raise ValueError("the extractor has 44 or %d positions, not %d" % (FINE_POSITIONS, count))
    POSITIONS = count
    POSITION_FEATURES = ROWS * FEATURES // count
    POSITION_WIDTH = 704 // count
    READ_OFFSETS = 96 // POSITION_WIDTH


class FakeQuant:
    enabled = False


def _round_ste(x):
    return (torch.round(x) - x).detach() + x


def quant_weight(w):
    """Per-tensor asymmetric uint8 fake quantisation (zero included)."""
    if not FakeQuant.enabled:
        return w
    lo = torch.clamp(w.min().detach(), max=0.0)
    hi = torch.clamp(w.max().detach(), min=0.0)
    scale = torch.clamp((hi - lo) / 255.0, min=1e-8)
    zp = torch.round(-lo / scale)
    q = torch.clamp(_round_ste(w / scale) + zp, 0, 255)
    return (q - zp) * scale


def quant_conv_weight(w):
    """Symmetric int8 fake quantisation with one scale per output channel
    (dimension 0): -127..127, zero exactly representable, as the exporter
    writes the extractor's convolutions."""
    if not FakeQuant.enabled:
        return w
    scale = torch.clamp(w.detach().abs().reshape(w.shape[0], -1).amax(1) / 127.0, min=1e-8)
    scale = scale.view(-1, *([1] * (w.dim() - 1)))
    return torch.clamp(_round_ste(w / scale), -127, 127) * scale


def quant_act(x, scale=ACT_SCALE, zp=0.0):
    if not FakeQuant.enabled:
        return x
    q = torch.clamp(_round_ste(x / scale) + zp, 0, 255)
    return (q - zp) * scale


def relu6(x):
    return quant_act(torch.clamp(x, 0.0, 6.0))


def same_pad(size, k, stride, dilation):
    out = math.ceil(size / stride)
    total = max((out - 1) * stride + (k - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


class Conv(nn.Module):
    """TFLite-style SAME convolution (smaller half of the padding first)."""

    def __init__(self, cin, cout, k, stride=1, dilation=1, groups=1, act=True):
        super().__init__()
        self.k = k if isinstance(k, tuple) else (k, k)
        self.stride = stride if isinstance(stride, tuple) else (stride, stride)
        self.dilation = dilation if isinstance(dilation, tuple) else (dilation, dilation)
        self.groups = groups
        self.act = act
        self.conv = nn.Conv2d(cin, cout, self.k, self.stride, 0, self.dilation, groups)
        # Training-time batch normalisation, folded into the convolution
        # before export (see fold_batch_norm).
        self.norm = None

    def forward(self, x):
        if self.groups == 1 and self.k == self.stride and self.dilation == (1, 1) \
                and x.shape[2] % self.k[0] == 0 and x.shape[3] % self.k[1] == 0:
            return self._patches(x)
        ph = same_pad(x.shape[2], self.k[0], self.stride[0], self.dilation[0])
        pw = same_pad(x.shape[3], self.k[1], self.stride[1], self.dilation[1])
        x = F.pad(x, (pw[0], pw[1], ph[0], ph[1]))
        y = F.conv2d(x, quant_conv_weight(self.conv.weight), self.conv.bias, self.stride, 0,
                     self.dilation, self.groups)
        return self._finish(y)

    def _finish(self, y):
        if self.norm is not None:
            y = self.norm(y)
        return relu6(y) if self.act else y


    def _patches(self, x):
        """Non-overlapping windows as one matrix product (much faster on CPU
        than a convolution over a single input channel)."""
        b, c, h, w = x.shape
        kh, kw = self.k
        p = x.reshape(b, c, h // kh, kh, w // kw, kw).permute(0, 2, 4, 1, 3, 5)
        p = p.reshape(b, h // kh, w // kw, c * kh * kw)
        wt = quant_conv_weight(self.conv.weight).reshape(self.conv.out_channels, -1)
        y = (p @ wt.t() + self.conv.bias).permute(0, 3, 1, 2)
        return self._finish(y)


# (kind, out channels, kernel, stride, dilation); "dw" keeps the channels.
# The rows carry no information across the bars, so the first stages fold
# them away quickly; the columns keep one position per 16 pixels. The
# column kernels of the first stages overlap (4 and 3 wide at stride 2), so
# a bar edge on a window's border is seen by both windows and its place
# survives the striding. Rounds of four full convolutions three positions
# wide (dilations 1, 2, 4, 8) then let every position see about 15
# positions each side per round, the token under it and its neighbours.
# Full rather than depthwise convolutions there: with depthwise blocks (the
# channels mixed only by 1 x 1 layers) the same number of steps taught the
# position classifier half as much.
STEM = [
    ("conv", 16, (4, 4), (4, 2), (1, 1)),   # 8 x 352
    ("conv", 32, (2, 3), (2, 2), (1, 1)),   # 4 x 176
    ("conv", 64, (2, 3), (2, 2), (1, 1)),   # 2 x 88
    ("conv", 96, (2, 3), (2, 2), (1, 1)),   # 1 x 44
]
CONTEXT_ROUND = [("conv", 128, (1, 3), (1, 1), (1, d)) for d in (1, 2, 4, 8)]
FEATURE_LAYER = [("conv", 64, (1, 1), (1, 1), (1, 1))]


def extractor_layers(rounds=1):
    """The layers for the current positions. The finer layout keeps the
    last stem stage's columns (1 x 88) and doubles the dilations, so its
    kernels hold the shapes of the coarse ones: each stage sees the same
    strip pixels, and grown from a coarse network every other position
    starts out computing the coarse position there."""
    if POSITIONS == 44:
        return STEM + CONTEXT_ROUND * rounds + FEATURE_LAYER
    stem = STEM[:-1] + [STEM[-1][:3] + ((2, 1), (1, 1))]
    context = [(kind, c, k, s, (1, 2 * d[1])) for kind, c, k, s, d in CONTEXT_ROUND]
    return stem + context * rounds + [("conv", POSITION_FEATURES, (1, 1), (1, 1), (1, 1))]


class Extractor(nn.Module):
    def __init__(self, rounds=1):
        super().__init__()
        self.rounds = rounds
        layers = []
        cin = 1
        for kind, cout, k, s, d in extractor_layers(rounds):
            if kind == "dw":
                layers.append(Conv(cin, cin, k, s, d, groups=cin))
            else:
                layers.append(Conv(cin, cout, k, s, d))
                cin = cout
        self.layers = nn.ModuleList(layers)

    def forward(self, pixels):
        """pixels: uint8-valued float [B, 32, 704] -> [B, 44, 64]."""
        x = ((pixels - 128.0) / 128.0).unsqueeze(1)
        for layer in self.layers:
            x = layer(x)
        return x.squeeze(2).permute(0, 2, 1)


def layer_count(state):
    return 1 + max(int(k.split(".")[1]) for k in state if k.startswith("layers."))


def rounds_of(state):
    """The context rounds of the extractor whose weights `state` holds."""
    return (layer_count(state) - len(STEM) - len(FEATURE_LAYER)) // len(CONTEXT_ROUND)


def positions_of(state):
    """The positions of the extractor whose weights `state` holds."""
    return ROWS * FEATURES // state["layers.%d.conv.weight" % (layer_count(state) - 1)].shape[0]


def extractor_for(state):
    """An extractor shaped like the weights `state` holds; its layout of
    positions becomes the current one."""
    set_positions(positions_of(state))
    return Extractor(rounds_of(state))


def load_extractor(ext, state):
    """Loads an extractor's weights, also from a checkpoint of a smaller
    extractor of the same kind (narrower kernels, fewer blocks), so that a
    grown network starts out computing what the trained one computed: a
    narrower kernel sits in the wider one where it covers the same pixels
    under SAME padding (the new taps start at zero), the last layer comes
    from the last layer, and every block without a counterpart starts as
    the identity (a unit matrix on the centre tap). ReLU6 outputs pass
    such layers unchanged, since they already lie in [0, 6]. Into the finer
    layout (extractor_layers) every layer but the last keeps its weights."""
    count = layer_count(state)
    if count == len(ext.layers) and all(
            state[k].shape == v.shape for k, v in ext.state_dict().items()):
        ext.load_state_dict(state)
        return
    source = {i: i for i in range(count - 1)}
    source[len(ext.layers) - 1] = count - 1
    h, w = 32, 704
    with torch.no_grad():
        for i, layer in enumerate(ext.layers):
            dst_w, dst_b = layer.conv.weight, layer.conv.bias
            pads = [same_pad(n, k, s, d)[0] for n, k, s, d in
                    zip((h, w), layer.k, layer.stride, layer.dilation)]
            h, w = math.ceil(h / layer.stride[0]), math.ceil(w / layer.stride[1])
            if i not in source:
                dst_w.zero_()
                dst_b.zero_()
                centre = (layer.k[0] // 2, layer.k[1] // 2)
                if layer.groups > 1:
                    dst_w[:, 0, centre[0], centre[1]] = 1.0
                else:
                    dst_w[:, :, centre[0], centre[1]].copy_(
                        torch.eye(dst_w.shape[0], dst_w.shape[1]))
                continue
            src_w = state["layers.%d.conv.weight" % source[i]]
            src_b = state["layers.%d.conv.bias" % source[i]]
            if src_w.shape == dst_w.shape:
                dst_w.copy_(src_w)
                dst_b.copy_(src_b)
                continue
            if i == len(ext.layers) - 1 and src_w.shape[0] != dst_w.shape[0]:
                # Grown into the finer layout: the positions' features are
                # new, so the last layer keeps its fresh weights.
                continue
            # The source kernel, as trained, was non-overlapping (no
            # padding): it starts where the wider window starts plus the
            # wider kernel's leading padding.
            if src_w.shape[:2] != dst_w.shape[:2] or layer.dilation != (1, 1):
                raise ValueError("layer %d: cannot grow %s into %s" % (
                    i, tuple(src_w.shape), tuple(dst_w.shape)))
            dst_w.zero_()
            dst_w[:, :, pads[0]:pads[0] + src_w.shape[2],
                  pads[1]:pads[1] + src_w.shape[3]].copy_(src_w)
            dst_b.copy_(src_b)


def grown_layer(i, count, grown_count):
    """Where layer i of an extractor of `count` layers sits in one grown by
    load_extractor to `grown_count` layers (the last stays last)."""
    return grown_count - 1 if i == count - 1 else i


def grow_normalised(state, rounds, pixels):
    """The weights (with batch normalisation) of an extractor grown to
    `rounds` context rounds from `state`, a normalised extractor's weights:
    every trained layer keeps its convolution and normalisation, and each new
    layer starts as the identity on the batch of strips `pixels` (a unit
    matrix on the centre tap, normalised by the batch's own mean and
    deviation), so the grown network computes what the trained one did."""
    count = layer_count(state)
    ext = Extractor(rounds)
    add_batch_norm(ext)
    own = ext.state_dict()
    for key, value in state.items():
        i = int(key.split(".")[1])
        own[key.replace("layers.%d." % i, "layers.%d." % grown_layer(i, count, len(ext.layers)),
                        1)] = value
    ext.load_state_dict(own)
    new = set(range(count - 1, len(ext.layers) - 1))
    ext.eval()
    x = ((pixels - 128.0) / 128.0).unsqueeze(1)
    with torch.no_grad():
        for i, layer in enumerate(ext.layers):
            if i in new:
                layer.conv.weight.zero_()
                layer.conv.bias.zero_()
                layer.conv.weight[:, :, 0, 1].copy_(torch.eye(layer.conv.out_channels))
                mean = x.mean(dim=(0, 2, 3))
                var = x.var(dim=(0, 2, 3), unbiased=False)
                layer.norm.weight.copy_(torch.sqrt(var + layer.norm.eps))
                layer.norm.bias.copy_(mean)
                layer.norm.running_mean.copy_(mean)
                layer.norm.running_var.copy_(var)
            x = layer(x)
    return ext.state_dict()


def add_batch_norm(ext, pixels=None):
    """Puts a batch normalisation after every convolution of the extractor.
    With `pixels` (a batch of strips) each one starts as the identity on
    that batch (scale = the batch's deviation, shift = its mean), so trained
    weights keep computing what they did."""
    x = None if pixels is None else ((pixels - 128.0) / 128.0).unsqueeze(1)
    for layer in ext.layers:
        layer.norm = nn.BatchNorm2d(layer.conv.out_channels)
        if x is None:
            continue
        with torch.no_grad():
            layer.norm, norm = None, layer.norm
            act, layer.act = layer.act, False
            y = layer(x)
            layer.act, layer.norm = act, norm
            mean = y.mean(dim=(0, 2, 3))
            var = y.var(dim=(0, 2, 3), unbiased=False)
            norm.weight.copy_(torch.sqrt(var + norm.eps))
            norm.bias.copy_(mean)
            norm.running_mean.copy_(mean)
            norm.running_var.copy_(var)
            x = layer(x)


def _peaks(ext, x):
    """The largest value before the activation of every output channel of
    every extractor layer, over the strips x."""
    peaks = []
    with torch.no_grad():
        for layer in ext.layers:
            act, layer.act = layer.act, False
            z = layer(x)
            layer.act = act
            peaks.append(z.amax(dim=(0, 2, 3)))
            x = torch.clamp(z, 0.0, 6.0) if act else z
    return peaks


def equalise(ext, pixels, rounds=4, headroom=0.98):
    """Evens out the ranges of the extractor's channels before quantisation:
    batch normalisation leaves some channels of a layer tens of times larger
    than others. Per-channel weight scales absorb that within a layer's own
    weights, but each weight row of the next layer still spans the ranges of
    the channels it reads, and a small channel's activations get few steps
    of the shared 6/255 grid.

    For each layer and the next, output channel c of the first is scaled by
    s_c and the next layer's weights on that channel by 1 / s_c, with s_c
    the square root of the ratio of the two ranges (both become their
    geometric mean). That is exact only while ReLU6 acts linearly on the
    channel: channels that reach 6 on the calibration strips keep s_c = 1,
    and the others are scaled at most to `headroom` x 6; since nothing after
    the channel changes, its peak simply scales with it. The last layer's
    outputs, the features the token model reads, are left as they are.
    `pixels`: a batch of strips [B, 32, 704] the peaks are measured on."""
    layers = ext.layers
    peaks = _peaks(ext, ((pixels - 128.0) / 128.0).unsqueeze(1))
    with torch.no_grad():
        for _ in range(rounds):
            for i in range(len(layers) - 1):
                a, b = layers[i].conv, layers[i + 1].conv
                r1 = a.weight.abs().reshape(a.out_channels, -1).amax(1)
                depthwise = layers[i + 1].groups > 1
                wb = b.weight if depthwise else b.weight.transpose(0, 1)
                r2 = wb.abs().reshape(wb.shape[0], -1).amax(1)
                s = torch.sqrt(r2 / r1.clamp(min=1e-8))
                s = torch.minimum(s, headroom * 6.0 / peaks[i].clamp(min=1e-6))
                s = torch.where(peaks[i] >= headroom * 6.0, torch.ones_like(s), s).clamp(min=1e-3)
                a.weight.mul_(s.view(-1, 1, 1, 1))
                a.bias.mul_(s)
                b.weight.div_(s.view(-1, 1, 1, 1) if depthwise else s.view(1, -1, 1, 1))
                peaks[i] = peaks[i] * s


def fold_batch_norm(ext):
    """A plain extractor (no normalisation layers) that computes what `ext`
    computes in evaluation mode."""
    plain = Extractor(ext.rounds)
    with torch.no_grad():
        for src, dst in zip(ext.layers, plain.layers):
            w, b = src.conv.weight, src.conv.bias
            if src.norm is not None:
                n = src.norm
                g = n.weight / torch.sqrt(n.running_var + n.eps)
                w = w * g.view(-1, 1, 1, 1)
                b = (b - n.running_mean) * g + n.bias
            dst.conv.weight.copy_(w)
            dst.conv.bias.copy_(b)
    return plain


# Layers of the token model that read the positions' features one by one;
# grown into another layout of positions they start afresh.
READS_POSITIONS = ("key.", "key_before", "position", "hidden_read.", "position_classes.",
                   "previous_classes.", "earlier_classes.")

# Layers of the token model that only training uses; the exported graph
# leaves them out.
TRAINING_ONLY = ("position_classes.", "previous_classes.", "earlier_classes.")


class TokenModel(nn.Module):
    def __init__(self, key_before=0):
        super().__init__()
        self.embed = nn.Parameter(torch.randn(VOCAB, EMBED) * 0.5)
        self.query = nn.Linear(WINDOW * EMBED, QUERY)
        self.match_query = nn.Linear(QUERY, KEY)
        self.key = nn.Linear(POSITION_FEATURES, KEY)
        # With `key_before` > 0 the key of a position also reads the
        # features of the positions before it (the previous token's bars,
        # which the window's last tokens name); zero at first, so a trained
        # network computes what it computed before.
        if key_before:
            self.key_before = nn.Parameter(torch.zeros(key_before, KEY, POSITION_FEATURES))
        self.position = nn.Parameter(torch.zeros(POSITIONS, KEY))
        self.score = nn.Linear(KEY, 1)
        with torch.no_grad():
            self.score.weight.fill_(1.0 / math.sqrt(KEY))
            self.score.bias.fill_(-3.0)
        # The hidden layer reads the gated positions and the query through
        # two layers and a sum (one layer over their concatenation in effect,
        # but each input keeps its own uint8 range).
        self.hidden_read = nn.Linear(READ_OFFSETS * POSITION_FEATURES, HEAD)
        self.hidden_query = nn.Linear(QUERY, HEAD, bias=False)
        self.logits = nn.Linear(HEAD, VOCAB)
        self.direction = nn.Linear(HEAD, 2)
        self.third = nn.Linear(HEAD, 2)
        # Training only: the token under each position (or none), which
        # teaches the extractor to tell the characters apart at every
        # position rather than only where the gate happens to look.
        self.position_classes = nn.Linear(POSITION_FEATURES, VOCAB + 1)
        # Training only: the token before the one under each position. Past
        # the ninth step the window no longer holds the start token, and
        # the look-up can only find the next token by what precedes it; for
        # ITF and Code 128 digits, whose windows hold nothing else to count
        # by, that needs features that know their neighbours.
        self.previous_classes = nn.Linear(POSITION_FEATURES, VOCAB + 1)
        # Training only: the second and third tokens before it, so that a
        # position also tells the window's older tokens apart (two ITF
        # digits repeat within a symbol far more often than three).
        self.earlier_classes = nn.Linear(POSITION_FEATURES, EARLIER * (VOCAB + 1))
        # Zero weights: added to a trained network, the head sends the
        # features no gradient until it has learnt something itself.
        with torch.no_grad():
            self.earlier_classes.weight.zero_()

    def load(self, state):
        """Loads weights, also from a checkpoint saved before a training-only
        head or the keys' look back existed (those start afresh)."""
        missing, unexpected = self.load_state_dict(state, strict=False)
        wrong = [k for k in missing if not k.startswith(TRAINING_ONLY + ("key_before",))] + \
            list(unexpected)
        if wrong:
            raise KeyError("token model weights do not fit: %s" % ", ".join(wrong))

    def key_kernel(self):
        """The key's weights over the look back [taps, KEY, features], the
        farthest position first and the key's own position last."""
        return torch.cat([self.key_before.flip(0), self.key.weight.unsqueeze(0)])

    @staticmethod
    def _fc(layer, x, act):
        y = F.linear(x, quant_weight(layer.weight), layer.bias)
        return relu6(y) if act else y

    def forward(self, features, owners, windows, calib=None):
        """features [B, 44, 64], owners int64 [N] (the strip of each row),
        windows int64 [N, 9] -> logits [N, 242], direction [N, 2], third
        [N, 2], attention scores [N, 44] (before the logistic). `calib`
        collects ranges by name."""
        read, q, scores = self.read(features, owners, windows, calib)
        return self.after_read(read, q, calib) + (scores,)

    def after_read(self, read, q, calib=None):
        """The three heads from the gated positions' mean and the query."""
        h = quant_act_range(self._fc(self.hidden_read, read, False), "hidden_read", calib) + \
            quant_act_range(self._fc(self.hidden_query, q, False), "hidden_query", calib)
        return self.heads(relu6(h), calib)

    def read(self, features, owners, windows, calib=None):
        """The gated reads at each offset from the token's start, the query
        and the attention scores."""
        emb = quant_weight(self.embed)[windows]
        q = self._fc(self.query, emb.reshape(emb.shape[0], -1), True)
        mq = quant_act_range(self._fc(self.match_query, q, False), "match_query", calib)
        if hasattr(self, "key_before"):
            # One convolution over the positions, its taps quantised as one
            # tensor, as the exported graph computes it.
            w = quant_weight(self.key_kernel())
            taps = len(w)
            padded = F.pad(features, (0, 0, taps - 1, 0))
            k = sum(padded[:, t:t + POSITIONS] @ w[t].t() for t in range(taps)) + self.key.bias
        else:
            k = self._fc(self.key, features, False)
        k = quant_act_range(k, "key_features", calib)
        k = quant_act_range(k + quant_weight(self.position), "key", calib)[owners]
        prod = quant_act_range(k * mq.unsqueeze(1), "product", calib)
        scores = quant_act_range(self._fc(self.score, prod, False).squeeze(2), "score", calib)
        gate = quant_act(torch.sigmoid(scores), 1.0 / 256)
        gated = quant_act(shifted_gates(gate).unsqueeze(3) * features[owners].unsqueeze(1))
        read = quant_act_range(gated.mean(2).reshape(gate.shape[0], -1), "read", calib)
        return read, q, scores

    def heads(self, z, calib=None):
        logits = quant_act_range(self._fc(self.logits, z, False), "logits", calib)
        direction = quant_act_range(self._fc(self.direction, z, False), "direction", calib)
        third = quant_act_range(self._fc(self.third, z, False), "third", calib)
        return logits, direction, third


def token_model_for(state):
    """A token model shaped like the weights `state` holds (its extractor's
    layout of positions must be the current one)."""
    before = state.get("key_before")
    return TokenModel(0 if before is None else len(before))


# Fixed ranges of the linear tensors once fake quantisation is on; measured
# with `calib` and stored in the checkpoint.
RANGES = {}


def quant_act_range(x, name, calib):
    if calib is not None:
        lo, hi = float(x.min()), float(x.max())
        old = calib.get(name)
        calib[name] = (min(lo, old[0]), max(hi, old[1])) if old else (lo, hi)
    if not FakeQuant.enabled or name not in RANGES:
        return x
    lo, hi = RANGES[name]
    scale, zp = uint8_params(lo, hi)
    return quant_act(x, scale, zp)


def uint8_params(lo, hi):
    lo = min(lo, 0.0)
    hi = max(hi, 0.0)
    scale = max((hi - lo) / 255.0, 1e-8)
    zp = int(round(-lo / scale))
    return scale, max(0, min(255, zp))


def shifted_gates(gate):
    """[N, 44] -> [N, READ_OFFSETS, 44]: the gate moved k positions to the
    right for offset k, so that multiplying it with the positions reads the
    k-th position after the gated one (the exported graph does this with a
    fully connected layer of 0/1 weights)."""
    return torch.stack([F.pad(gate, (k, 0))[:, :POSITIONS] for k in range(READ_OFFSETS)], 1)


def shift_matrix():
    """The weights [READ_OFFSETS * 44, 44] of that fully connected layer."""
    w = np.zeros((READ_OFFSETS * POSITIONS, POSITIONS), np.float32)
    for k in range(READ_OFFSETS):
        for p in range(k, POSITIONS):
            w[k * POSITIONS + p, p - k] = 1.0
    return w


def initial_window():
    return [241] * (WINDOW - 1) + [0]


def attention_targets(spans, count):
    """For each of the `count` steps of a strip (its tokens, then the stop),
    the share of every position's 16 pixels that lies in the step's token:
    [count, 44] in [0, 1]."""
    lo = torch.arange(POSITIONS, dtype=torch.float32) * POSITION_WIDTH
    s = torch.as_tensor(spans[:count], dtype=torch.float32)
    overlap = torch.minimum(s[:, 1:2], lo + POSITION_WIDTH) - torch.maximum(s[:, 0:1], lo)
    return torch.clamp(overlap / POSITION_WIDTH, 0.0, 1.0)


def start_targets(spans, count):
    """For each of the `count` steps of a strip, the share of a position's
    width centred on the step's token start that falls in every position:
    [count, 44], one or two non-zero entries summing to at most 1."""
    lo = torch.arange(POSITIONS, dtype=torch.float32) * POSITION_WIDTH
    start = torch.as_tensor(spans[:count, 0:1], dtype=torch.float32) - POSITION_WIDTH / 2
    overlap = torch.minimum(start + POSITION_WIDTH, lo + POSITION_WIDTH) - torch.maximum(start, lo)
    return torch.clamp(overlap / POSITION_WIDTH, 0.0, 1.0)


def position_labels(spans, count):
    """The token (0 .. count - 1, the stop last) that covers most of each
    position, or -1 where none covers half of it: [44]."""
    share = attention_targets(spans, count)
    best, index = share.max(0)
    return torch.where(best >= 0.5, index, torch.full_like(index, -1))


def previous_labels(spans, seq, depth=1):
    """The token `depth` places before the one that covers most of each
    position, as the window holds it (the start token before the first, the
    pad before that, the last token before the stop), or VOCAB where no
    token covers half of the position: [44]."""
    count = len(seq) + 1
    at = position_labels(spans, count)
    history = torch.tensor(initial_window() + list(seq))
    before = history[WINDOW - depth:WINDOW - depth + count]
    return torch.where(at >= 0, before[at.clamp(min=0)], torch.full_like(at, VOCAB))


def teacher_windows(seq):
    """Windows and targets for one strip's token sequence (stop appended)."""
    hist = initial_window()
    windows, targets = [], []
    for t in list(seq) + [240]:
        windows.append(hist[-WINDOW:])
        targets.append(t)
        hist.append(t)
    return windows, targets
