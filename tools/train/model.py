"""Small MobileNet-style single-shot detector with keypoint box codes.

Fully convolutional: every stride-2 stage uses a 3x3 kernel with one pixel of
padding on each side, so it maps an extent H to ceil(H / 2) and the six output
grids are ceil(H / stride) for strides 16 .. 512. Only convolutions,
depthwise convolutions and ReLU6 (fused on export), so the exported graph needs
CONV_2D, DEPTHWISE_CONV_2D and PAD only. The input is raw gray bytes; the first
convolution sees them divided by 255 (folded into its weights on export).
"""
import torch
from torch import nn

from anchors import ANCHORS_PER_LAYER, CODE_SIZE, NUM_CLASSES


class ConvBn(nn.Sequential):
    def __init__(self, cin, cout, kernel=1, stride=1, groups=1, relu=True):
        layers = [nn.Conv2d(cin, cout, kernel, stride, padding=kernel // 2, groups=groups, bias=False),
                  nn.BatchNorm2d(cout)]
        if relu:
            layers.append(nn.ReLU6(inplace=True))
        super().__init__(*layers)


class Separable(nn.Sequential):
    def __init__(self, cin, cout, stride):
        super().__init__(ConvBn(cin, cin, 3, stride, groups=cin), ConvBn(cin, cout, 1))


class Head(nn.Module):
    """Depthwise 3x3, optionally a hidden 1x1 layer of `hidden` channels, then
    two 1x1 projections: box codes and class logits. With `class_hidden`
    the class projection also reads a 1x1 layer (ReLU6) of that many
    channels of its own, beside the features the box projection reads: the
    classes get features trained for them while every box and corner stays
    what the shared features give."""

    def __init__(self, cin, anchors, hidden=0, class_hidden=0):
        super().__init__()
        self.dw = ConvBn(cin, cin, 3, 1, groups=cin)
        self.hidden = ConvBn(cin, hidden, 1) if hidden else None
        width = hidden or cin
        self.cls_hidden = nn.Conv2d(width, class_hidden, 1) if class_hidden else None
        self.box = nn.Conv2d(width, anchors * CODE_SIZE, 1)
        self.cls = nn.Conv2d(width + class_hidden, anchors * (NUM_CLASSES + 1), 1)
        # Training a gated branch (one that starts below zero everywhere)
        # lets the gradient through ReLU6's lower edge, so that the cells it
        # is trained for can open it; the forward values stay ReLU6's.
        self.open_gate_gradient = False
        nn.init.normal_(self.box.weight, std=0.01)
        nn.init.zeros_(self.box.bias)
        nn.init.normal_(self.cls.weight, std=0.01)
        with torch.no_grad():
            bias = self.cls.bias.view(anchors, NUM_CLASSES + 1)
            bias[:, 0] = 4.0   # background likely
            bias[:, 1:] = -4.6  # foreground unlikely at start

    def forward(self, x):
        y = self.dw(x)
        if self.hidden is not None:
            y = self.hidden(y)
        c = y
        if self.cls_hidden is not None:
            z = self.cls_hidden(y)
            branch = torch.clamp(z, 0.0, 6.0)
            if self.training and self.open_gate_gradient:
                below = torch.clamp(z, max=0.0)
                branch = branch + (below - below.detach())
            c = torch.cat([y, branch], 1)
        return self.box(y), self.cls(c)


# (output channels, stride) of the backbone stages after the stem.
BACKBONE = [(32, 2), (32, 1), (64, 2), (64, 1), (128, 2), (128, 1), (128, 1), (128, 1)]
EXTRAS = [(192, 2), (192, 1), (192, 2), (128, 2), (128, 2), (128, 2)]
# Indices in EXTRAS after which a feature map feeds a head (strides 32 .. 512).
EXTRA_TAPS = [1, 2, 3, 4, 5]


class Detector(nn.Module):
    """`head_hidden` gives every head a hidden layer of that many times its
    input channels (0: none); `class_hidden` every head's class projection a
    layer of its own of that many times the head's channels (0: none);
    `backbone_repeats`, one count per BACKBONE stage, adds that many
    stride-1 blocks of the stage's width after it."""

    def __init__(self, head_hidden=0, backbone_repeats=None, class_hidden=0):
        super().__init__()
        self.head_hidden = head_hidden
        self.class_hidden = class_hidden
        self.backbone_repeats = list(backbone_repeats or [0] * len(BACKBONE))
        self.stem = ConvBn(1, 16, 3, 2)
        stages, cin = [], 16
        for (cout, stride), repeats in zip(BACKBONE, self.backbone_repeats):
            stages.append(Separable(cin, cout, stride)); cin = cout
            stages += [Separable(cout, cout, 1) for _ in range(repeats)]
        self.backbone = nn.Sequential(*stages)
        head_channels = [cin]
        extras = []
        for i, (cout, stride) in enumerate(EXTRAS):
            extras.append(Separable(cin, cout, stride)); cin = cout
            if i in EXTRA_TAPS:
                head_channels.append(cin)
        self.extras = nn.ModuleList(extras)
        self.heads = nn.ModuleList(Head(c, a, int(c * head_hidden), int(c * class_hidden))
                                   for c, a in zip(head_channels, ANCHORS_PER_LAYER))

    def arch(self):
        arch = {"head_hidden": self.head_hidden, "backbone_repeats": self.backbone_repeats}
        if self.class_hidden:
            arch["class_hidden"] = self.class_hidden
        return arch

    def features(self, x):
        x = self.backbone(self.stem(x))
        feats = [x]
        for i, stage in enumerate(self.extras):
            x = stage(x)
            if i in EXTRA_TAPS:
                feats.append(x)
        return feats

    def forward(self, raw):
        """raw: [N, 1, H, W] float gray values 0..255. Returns the 12 head outputs (NCHW)."""
        outputs = []
        for feat, head in zip(self.features(raw / 255.0), self.heads):
            box, cls = head(feat)
            outputs += [box, cls]
        return outputs


def from_state(state):
    """The float detector of a checkpoint, built to its recorded shape."""
    model = Detector(**state.get("arch", {}))
    model.load_state_dict(state["model"])
    return model


def flatten_outputs(outputs):
    """Head outputs to ([N, anchors, 12], [N, anchors, 3]) in the model's anchor order."""
    boxes, scores = [], []
    for box, cls in zip(outputs[0::2], outputs[1::2]):
        n = box.shape[0]
        boxes.append(box.permute(0, 2, 3, 1).reshape(n, -1, CODE_SIZE))
        scores.append(cls.permute(0, 2, 3, 1).reshape(n, -1, NUM_CLASSES + 1))
    return torch.cat(boxes, 1), torch.cat(scores, 1)


def count_macs(model, height=320, width=320):
    macs = []

    def hook(mod, inp, out):
        k = mod.kernel_size[0] * mod.kernel_size[1]
        macs.append(out.numel() * k * mod.in_channels // mod.groups)

    handles = [m.register_forward_hook(hook) for m in model.modules() if isinstance(m, nn.Conv2d)]
    with torch.no_grad():
        model.eval()(torch.zeros(1, 1, height, width))
    for h in handles:
        h.remove()
    return sum(macs)
