"""Folded, quantisation-aware form of the detector.

`fold(model)` turns the trained network into a flat list of convolution ops
(batch norm folded into weights and bias, the 1/255 input scaling folded into
the first convolution, ReLU6 marked as a fused activation). `QuantGraph` runs
that list in PyTorch with simulated uint8 arithmetic: per-tensor asymmetric
uint8 weights, and per-tensor asymmetric uint8 activations (ReLU6 outputs use
the fixed range 0..6, head outputs track their range by moving averages; the
input is the raw byte with scale 1). Training it fine-tunes the weights to the
rounding the runtime applies.
"""
import torch
import torch.nn.functional as F
from torch import nn

from model import ConvBn, Detector, EXTRA_TAPS

RELU6_SCALE = 6.0 / 255.0
# Quiet ReLU6 channels are scaled up until their calibration peak reaches
# QUIET_TARGET: under the clip at 6, so responses a fifth stronger than any
# seen in calibration still pass unchanged.
QUIET_TARGET = 5.0
QUIET_MAX_GAIN = 16.0
# A depthwise kernel counts as an outlier beyond this multiple of its layer's
# median kernel peak.
OUTLIER_RATIO = 4.0


def _fold_convbn(seq):
    conv, bn = seq[0], seq[1]
    std = torch.sqrt(bn.running_var + bn.eps)
    w = conv.weight * (bn.weight / std)[:, None, None, None]
    b = bn.bias - bn.running_mean * bn.weight / std
    return w.detach().clone(), b.detach().clone(), len(seq) > 2


def fold(model: Detector):
    """Returns (ops, outputs): ops are dicts with name, input, output, weight, bias,
    stride, groups, relu6; outputs lists the 12 output tensor names in model order."""
    if any(head.cls_hidden is not None for head in model.heads):
        raise SystemExit("a network with class branches is written into an exported file by "
                         "graft_classes.py")
    ops = []

    def add(name, src, seq_or_conv, stride, groups):
        if isinstance(seq_or_conv, ConvBn):
            w, b, relu = _fold_convbn(seq_or_conv)
        else:
            w, b, relu = seq_or_conv.weight.detach().clone(), seq_or_conv.bias.detach().clone(), False
        ops.append({"name": name, "input": src, "output": name, "weight": w, "bias": b,
                    "stride": stride, "groups": groups, "relu6": relu})
        return name

    x = add("stem", "input", model.stem, 2, 1)
    ops[0]["weight"] = ops[0]["weight"] / 255.0

    def separable(prefix, src, block):
        dw, pw = block[0], block[1]
        y = add(prefix + "_dw", src, dw, dw[0].stride[0], dw[0].groups)
        return add(prefix + "_pw", y, pw, 1, 1)

    for i, block in enumerate(model.backbone):
        x = separable("backbone%d" % i, x, block)
    feats = [x]
    for i, block in enumerate(model.extras):
        x = separable("extra%d" % i, x, block)
        if i in EXTRA_TAPS:
            feats.append(x)
    outputs = []
    for k, (feat, head) in enumerate(zip(feats, model.heads)):
        y = add("head%d_dw" % k, feat, head.dw, 1, head.dw[0].groups)
        if head.hidden is not None:
            y = add("head%d_hidden" % k, y, head.hidden, 1, 1)
        outputs.append(add("box%d" % k, y, head.box, 1, 1))
        outputs.append(add("class%d" % k, y, head.cls, 1, 1))
    return ops, outputs


def weight_qparams(w):
    lo = min(float(w.min()), 0.0)
    hi = max(float(w.max()), 0.0)
    scale = max((hi - lo) / 255.0, 1e-8)
    zero = int(round(-lo / scale))
    return scale, min(max(zero, 0), 255)


class QuantGraph(nn.Module):
    @classmethod
    def from_state(cls, state):
        """The graph of a quantisation-aware checkpoint (train.py --qat)."""
        graph = cls(*state["structure"])
        graph.load_state_dict(state["model"])
        return graph

    def __init__(self, ops, outputs, momentum=0.01):
        super().__init__()
        self.meta = [{k: v for k, v in op.items() if k not in ("weight", "bias")} for op in ops]
        self.weights = nn.ParameterList(nn.Parameter(op["weight"].clone()) for op in ops)
        self.biases = nn.ParameterList(nn.Parameter(op["bias"].clone()) for op in ops)
        self.outputs = list(outputs)
        self.momentum = momentum
        # Observed ranges of the tensors without a fused ReLU6 (the head outputs).
        self.register_buffer("ranges", torch.zeros(len(ops), 2))
        self.register_buffer("observed", torch.zeros(len(ops), dtype=torch.bool))
        self.quantize = True

    def activation_qparams(self, i):
        if self.meta[i]["relu6"]:
            return RELU6_SCALE, 0
        lo = min(float(self.ranges[i, 0]), 0.0)
        hi = max(float(self.ranges[i, 1]), 0.0)
        scale = max((hi - lo) / 255.0, 1e-8)
        return scale, min(max(int(round(-lo / scale)), 0), 255)

    def _observe(self, i, y):
        lo, hi = float(y.detach().min()), float(y.detach().max())
        if not bool(self.observed[i]):
            self.ranges[i, 0], self.ranges[i, 1] = lo, hi
            self.observed[i] = True
        elif self.training:
            m = self.momentum
            self.ranges[i, 0] = (1 - m) * self.ranges[i, 0] + m * lo
            self.ranges[i, 1] = (1 - m) * self.ranges[i, 1] + m * hi

    def _linear(self, i, x, quantize):
        """Op i before its activation, with uint8-rounded weights if `quantize`."""
        meta, w = self.meta[i], self.weights[i]
        if quantize:
            s, z = weight_qparams(w)
            w = torch.fake_quantize_per_tensor_affine(w, s, z, 0, 255)
        return F.conv2d(x, w, self.biases[i], meta["stride"], w.shape[-1] // 2, 1, meta["groups"])

    def _activate(self, i, y):
        return torch.clamp(y, 0.0, 6.0) if self.meta[i]["relu6"] else y

    def _conv(self, i, x):
        return self._activate(i, self._linear(i, x, self.quantize))

    def _round_output(self, i, y):
        s, z = self.activation_qparams(i)
        return torch.fake_quantize_per_tensor_affine(y, s, z, 0, 255)

    def forward(self, raw):
        tensors = {"input": raw}
        for i, meta in enumerate(self.meta):
            y = self._conv(i, tensors[meta["input"]])
            if not meta["relu6"]:
                self._observe(i, y)
            if self.quantize:
                y = self._round_output(i, y)
            tensors[meta["output"]] = y
        return [tensors[name] for name in self.outputs]

    def folded_ops(self):
        """The ops with current weights and the uint8 parameters of each output tensor."""
        ops = []
        for i, meta in enumerate(self.meta):
            op = dict(meta)
            op["weight"] = self.weights[i].detach().clone()
            op["bias"] = self.biases[i].detach().clone()
            op["output_qparams"] = self.activation_qparams(i)
            ops.append(op)
        return ops


def relu6_peaks(graph, batches, count=20):
    """Per op with a fused ReLU6, the largest float output of every channel."""
    graph.quantize, keep = False, graph.quantize
    peaks = {}
    with torch.no_grad():
        for _ in range(count):
            tensors = {"input": next(batches)[0]}
            for i, meta in enumerate(graph.meta):
                y = tensors[meta["output"]] = graph._conv(i, tensors[meta["input"]])
                if meta["relu6"]:
                    p = y.amax(dim=(0, 2, 3))
                    peaks[i] = torch.maximum(peaks[i], p) if i in peaks else p
    graph.quantize = keep
    return peaks


def equalize_quiet_channels(graph, peaks):
    """Moves gain from depthwise kernels that stand out of their layer into
    the quiet ReLU6 channel that feeds them: the channel is scaled up and its
    consumers' weights down by the same factor. The float function is
    unchanged while the scaled channel stays under 6, the channel gets more
    of the uint8 steps of 0..6, and the outlier kernel no longer stretches
    its layer's per-tensor weight range (which crushed every other channel).
    Channels without such a kernel are left alone: scaling them down in a
    pointwise consumer would only cost that consumer precision."""
    with torch.no_grad():
        for i, peak in peaks.items():
            consumers = [j for j, meta in enumerate(graph.meta) if meta["input"] == graph.meta[i]["output"]]
            excess = torch.ones_like(peak)
            for j in consumers:
                if graph.meta[j]["groups"] > 1:
                    per_channel = graph.weights[j].abs().flatten(1).amax(1)
                    excess = torch.maximum(excess, per_channel / (OUTLIER_RATIO * per_channel.median()))
            headroom = QUIET_TARGET / peak.clamp(min=1e-6)
            gain = torch.minimum(excess, headroom).clamp(1.0, QUIET_MAX_GAIN)
            graph.weights[i].mul_(gain[:, None, None, None])
            graph.biases[i].mul_(gain)
            for j in consumers:
                per_input = gain[:, None, None, None] if graph.meta[j]["groups"] > 1 else gain[None, :, None, None]
                graph.weights[j].div_(per_input)


def calibrated_graph(model, batches, count=20, equalize=False, bias_correction=0):
    """The folded, quantisation-ready graph of a float detector: quiet
    channels optionally rescaled, head ranges calibrated, then optionally
    biases corrected on `bias_correction` batches."""
    graph = QuantGraph(*fold(model))
    if equalize:
        equalize_quiet_channels(graph, relu6_peaks(graph, batches, count))
    calibrate(graph, batches, count)
    if bias_correction:
        correct_biases(graph, [next(batches)[0] for _ in range(bias_correction)])
    return graph


def correct_biases(graph, images):
    """Removes the mean error that uint8 rounding adds to every channel.

    Op by op in graph order, the quantised path (its own inputs, already
    corrected upstream) is compared with the float network on the same images;
    the mean difference of each output channel before the activation is added
    to that channel's bias. Rounding of per-tensor weights shifts some
    channels' means by a good part of a step, and those shifts add up layer
    after layer; this takes them out without touching the weights.
    """
    graph.eval()
    with torch.no_grad():
        float_path = [{"input": x} for x in images]
        quant_path = [{"input": x} for x in images]
        for i, meta in enumerate(graph.meta):
            diff, pixels = torch.zeros_like(graph.biases[i], dtype=torch.float64), 0
            pre_q = []
            for fp, qp in zip(float_path, quant_path):
                yf = graph._linear(i, fp[meta["input"]], quantize=False)
                yq = graph._linear(i, qp[meta["input"]], quantize=True)
                diff += (yf - yq).double().sum(dim=(0, 2, 3))
                pixels += yf.shape[0] * yf.shape[2] * yf.shape[3]
                fp[meta["output"]] = graph._activate(i, yf)
                pre_q.append(yq)
            delta = (diff / pixels).float()
            graph.biases[i].add_(delta)
            for qp, yq in zip(quant_path, pre_q):
                y = graph._activate(i, yq + delta[None, :, None, None])
                qp[meta["output"]] = graph._round_output(i, y)


def calibrate(graph, batches, count=20):
    """Sets head output ranges from a few float batches (no weight change)."""
    graph.eval()
    graph.quantize = False
    graph.momentum, keep = 0.1, graph.momentum
    graph.train()
    with torch.no_grad():
        for _ in range(count):
            graph(next(batches)[0])
    graph.momentum = keep
    graph.quantize = True
