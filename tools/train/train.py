"""Trains the barcode detector on generator shards; resumes from its last checkpoint.

Run (background):
  nohup /usr/bin/python3 tools/train/train.py --run /work/data/det/runs/main >> /work/data/det/runs/main.log 2>&1 &
Every --save-minutes it writes RUN/last.pt (model, optimiser, step) and, with
--publish, a weights-only copy for the repository.
"""
import argparse
import math
import os
import time

# Spinning OpenMP workers burn their share of a busy shared machine waiting at
# barriers; sleeping ones made training steps about ten times faster there.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

import anchors as anchor_table  # noqa: E402
from anchors import KEYPOINT_SCALES  # noqa: E402
from data import FLOOR_IOU, ShardBatches, box_iou  # noqa: E402
from grow import close_class_branches, grow  # noqa: E402
from model import Detector, flatten_outputs, from_state  # noqa: E402
from quant import QuantGraph, calibrated_graph  # noqa: E402

NEGATIVES_PER_POSITIVE = 3
MIN_NEGATIVES = 16
QUALITY_SPAN = 0.2
SMALL_SYMBOL = 48.0  # pixels: below this a symbol's positives can weigh more (--small-boost)
# Code units (tenths of the anchor) under which a moved box code costs quadratically (--keep-boxes).
KEPT_BOXES_BETA = 0.1
ELONGATED = 1.6  # side ratio from which a two-dimensional symbol's class can weigh more (--elongated-2d-boost)
TWO_DIMENSIONAL = 1  # class index of QR Code, Data Matrix and Aztec
# Logits a kept score must stay on its side of the threshold by (--keep-found).
KEEP_FOUND_MARGIN = 1.0
# Logits below the threshold from which a reference anchor counts as a possible
# detection, and how far its class logits may move freely (--keep-detections).
KEEP_DETECTIONS_REACH = 0.5
KEEP_DETECTIONS_SLACK = 0.1
# Logits by which a reference winner must stay above the candidates it
# suppresses (--keep-winners): more than the largest step of the exported
# class outputs (0.09 to 0.39 logit by head), so rounding cannot swap them.
KEEP_WINNERS_MARGIN = 0.5
SUPPRESSION_OVERLAP = 0.05  # the client's suppression overlap
# The engine's faint detections, read beside what was read: probability 0.3,
# this far below the client's threshold in logits (--faint-winners).
FAINT_BELOW_THRESHOLD = math.log(0.7 / 0.3)
# The client's faint floor: anchors down to this many logits below the
# threshold are decoded into the faint list it suppresses among themselves
# (--keep-sightings).
FAINT_FLOOR = 3.0
# Float logits under which a class output counts as where the reference left
# it (--sightings-margin): a cell the branch leaves at zero moves none.
MOVED = 1e-4
# How far below zero a gated branch's inputs are held on the cells it is not
# trained for (--gate-quiet): more than the rounding of the exported branch.
GATE_MARGIN = 1.0


def corner_pixels(kp, anchor_hw):
    """[P, 8] keypoint codes (y, x per corner) as [P, 4, 2] pixel offsets from the anchor."""
    return (kp * anchor_hw.repeat(1, 4) / torch.tensor(KEYPOINT_SCALES * 4)).view(-1, 4, 2)


def symbol_size(corners):
    """The size the evaluation holds a found symbol to: the longer of the mean side lengths."""
    side = (corners - corners.roll(-1, 1)).norm(dim=-1)
    return torch.maximum(side[:, 0::2].mean(1), side[:, 1::2].mean(1)).clamp(min=1.0)


def localization_quality(kp_pred, kp_target, anchor_hw, span=QUALITY_SPAN):
    """1 for keypoints on the symbol's corners, falling linearly to 0 where the
    worst corner is off by `span` of the symbol's size.

    kp_pred, kp_target: [P, 8] codes (y, x per corner); anchor_hw: [P, 2].
    """
    pred, target = corner_pixels(kp_pred, anchor_hw), corner_pixels(kp_target, anchor_hw)
    error = (pred - target).norm(dim=-1).max(1).values
    return (1 - error / symbol_size(target) / span).clamp(0, 1)


def small_symbol_weights(kp_target, anchor_hw, boost):
    """Per positive, SMALL_SYMBOL / its symbol's size, between 1 and `boost`: a small
    symbol has few positive anchors and is held to a tolerance of a pixel or two."""
    size = symbol_size(corner_pixels(kp_target, anchor_hw))
    return (SMALL_SYMBOL / size).clamp(1.0, boost)


def elongated_2d_weights(cls_pos, kp_target, anchor_hw, boost):
    """Per positive, `boost` for a two-dimensional symbol whose sides differ by
    ELONGATED or more (a rectangular Data Matrix), else 1: nearly every
    elongated symbol is one-dimensional, so the anchors that fit a thin
    rectangle learn to call it one-dimensional unless its rare two-dimensional
    cases weigh more."""
    corners = corner_pixels(kp_target, anchor_hw)
    side = (corners - corners.roll(-1, 1)).norm(dim=-1)
    a, b = side[:, 0::2].mean(1), side[:, 1::2].mean(1)
    ratio = torch.maximum(a, b) / torch.minimum(a, b).clamp(min=1.0)
    elongated_2d = (cls_pos == TWO_DIMENSIONAL) & (ratio >= ELONGATED)
    return torch.where(elongated_2d, torch.full_like(ratio, boost), torch.ones_like(ratio))


def large_2d_weights(cls_pos, kp_target, anchor_hw, boost, cover, shape):
    """Per positive, `boost` for a two-dimensional symbol whose sides differ by
    less than ELONGATED and whose extent covers `cover` of the input `shape`
    (height, width) both ways, else 1: a dense symbol filling the image is
    matched by the coarsest anchors, which see few such symbols among the
    many whole-image bar codes of close-ups. A rectangle filling a strip
    is left out: it weighs as elongated already, and boosted twice it turns
    the strips' linear symbols two-dimensional."""
    corners = corner_pixels(kp_target, anchor_hw)
    extent = corners.max(1).values - corners.min(1).values
    side = (corners - corners.roll(-1, 1)).norm(dim=-1)
    a, b = side[:, 0::2].mean(1), side[:, 1::2].mean(1)
    square = torch.maximum(a, b) < ELONGATED * torch.minimum(a, b).clamp(min=1.0)
    large_2d = ((cls_pos == TWO_DIMENSIONAL) & square & (extent[:, 0] >= cover * shape[0]) &
                (extent[:, 1] >= cover * shape[1]))
    return torch.where(large_2d, torch.full_like(extent[:, 0], boost), torch.ones_like(extent[:, 0]))


def quality_floors(cls_pos, kp_target, anchor_hw, floor, small_2d_floor, elongated_2d_floor=None):
    """Per positive, the class target's floor: `small_2d_floor` for a
    two-dimensional symbol under SMALL_SYMBOL pixels, `elongated_2d_floor`
    for one whose sides differ by ELONGATED or more (the lower of the two
    where both apply), else `floor`. A small symbol is read from the
    winning detection's box alone, and one that stops a quarter of the
    symbol short reads nothing; a thin rectangle's closer look takes a
    two-dimensional detection only where it outlines the symbol whole.
    Their anchors' class targets then follow how well their corners fit
    from further down, so that an anchor whose box covers the whole symbol
    ranks first."""
    if small_2d_floor is None and elongated_2d_floor is None:
        return floor
    corners = corner_pixels(kp_target, anchor_hw)
    size = symbol_size(corners)
    side = (corners - corners.roll(-1, 1)).norm(dim=-1)
    a, b = side[:, 0::2].mean(1), side[:, 1::2].mean(1)
    ratio = torch.maximum(a, b) / torch.minimum(a, b).clamp(min=1.0)
    two_dimensional = cls_pos == TWO_DIMENSIONAL
    floors = torch.full_like(size, floor)
    if small_2d_floor is not None:
        small = two_dimensional & (size < SMALL_SYMBOL)
        floors = torch.where(small, floors.clamp(max=small_2d_floor), floors)
    if elongated_2d_floor is not None:
        elongated = two_dimensional & (ratio >= ELONGATED)
        floors = torch.where(elongated, floors.clamp(max=elongated_2d_floor), floors)
    return floors


def detection_loss(outputs, cls_t, box_t, kps_t, anchor_hw, kp_beta=1.0, quality_floor=None,
                   quality_span=QUALITY_SPAN, small_boost=None, elongated_2d_boost=None,
                   large_2d_boost=None, shape=None, small_2d_floor=None, elongated_2d_floor=None):
    """With a quality floor, a positive's class target is floor + (1 - floor) x
    the localization quality of its own keypoints: the client keeps the
    highest-scoring of overlapping detections, so the score should rank the
    best-placed anchor of a symbol first. With a small boost, the positives of
    symbols under SMALL_SYMBOL pixels weigh up to that many times more in
    every term; with an elongated two-dimensional boost, the class term of a
    rectangular two-dimensional symbol's positives weighs that many times more,
    and with a large two-dimensional boost (a pair: boost, cover) that of a
    two-dimensional symbol covering that share of the input `shape` both ways.
    With a small (elongated) two-dimensional floor, the positives of
    two-dimensional symbols under SMALL_SYMBOL pixels (with sides ELONGATED
    or more times apart) take it as their quality floor.
    `anchor_hw` is `anchor_hw_for` the input's shape."""
    box_p, score_p = flatten_outputs(outputs)
    pos = cls_t > 0
    npos = max(int(pos.sum()), 1)
    # Keypoints: best of the four cyclic corner starts.
    kp_pred = box_p[..., 4:][pos][:, None, :]
    kp_all = F.smooth_l1_loss(kp_pred.expand(-1, 4, -1), kps_t[pos], reduction="none", beta=kp_beta).sum(-1)
    kp_min, kp_start = kp_all.min(1)
    hw = anchor_hw[None].expand(pos.shape[0], -1, -1)[pos]
    target = kps_t[pos][torch.arange(kp_start.shape[0]), kp_start]
    weight = small_symbol_weights(target, hw, small_boost) if small_boost is not None else 1.0
    box_loss = (F.smooth_l1_loss(box_p[..., :4][pos], box_t[pos], reduction="none").sum(-1) * weight).sum()
    kp_loss = (kp_min * weight).sum()
    # Classes: independent sigmoids (the client thresholds each class logit alone).
    onehot = F.one_hot(cls_t.clamp(min=0), 3).float()
    if quality_floor is not None:
        quality = localization_quality(kp_pred[:, 0].detach(), target, hw, quality_span)
        floor = quality_floors(cls_t[pos], target, hw, quality_floor, small_2d_floor,
                               elongated_2d_floor)
        onehot[pos] = onehot[pos] * (floor + (1 - floor) * quality)[:, None]
    per_anchor = F.binary_cross_entropy_with_logits(score_p, onehot, reduction="none").sum(-1)
    cls_weight = weight
    if elongated_2d_boost is not None:
        cls_weight = weight * elongated_2d_weights(cls_t[pos], target, hw, elongated_2d_boost)
    if large_2d_boost is not None:
        boost, cover = large_2d_boost
        cls_weight = cls_weight * large_2d_weights(cls_t[pos], target, hw, boost, cover, shape)
    pos_cls = (per_anchor[pos] * cls_weight).sum()
    neg_loss = per_anchor.detach().clone()
    neg_loss[cls_t != 0] = -1
    neg_cls = score_p.new_zeros(())
    for i in range(score_p.shape[0]):
        k = max(NEGATIVES_PER_POSITIVE * int(pos[i].sum()), MIN_NEGATIVES)
        idx = neg_loss[i].topk(k).indices
        neg_cls = neg_cls + per_anchor[i][idx].sum()
    cls_loss = (pos_cls + neg_cls) / npos
    return box_loss / npos, kp_loss / npos, cls_loss


_anchor_hw = {}


def kept_boxes_loss(outputs, reference_outputs):
    """How far the box and keypoint codes moved from those of the reference
    model, per anchor, weighted by the reference's probability that the
    anchor holds a symbol: the anchors that can become detections keep
    their boxes and corners, and the rest are free."""
    box_p, _ = flatten_outputs(outputs)
    with torch.no_grad():
        box_r, score_r = flatten_outputs(reference_outputs)
        weight = torch.sigmoid(score_r[..., 1:].max(-1).values)
    moved = F.smooth_l1_loss(box_p, box_r, reduction="none", beta=KEPT_BOXES_BETA).sum(-1)
    return (moved * weight).sum() / weight.sum().clamp(min=1.0)


class StartingScores:
    """The class logits of the starting weights on the features of the model
    being trained. With --classes-only every layer under the class projections
    is the starting model's, so its projections applied to their inputs are
    its scores, without a second forward pass."""

    def __init__(self, model, start):
        self.projections = [(head.cls.weight.detach().clone(), head.cls.bias.detach().clone())
                            for head in start.heads]
        # A class branch is the starting weights' own where they have one;
        # the model's branch may have grown since, so only the shared
        # features it reads are taken from the pass.
        self.branches = [None if head.cls_hidden is None else
                         (head.cls_hidden.weight.detach().clone(), head.cls_hidden.bias.detach().clone())
                         for head in start.heads]
        self.widths = [head.box.in_channels for head in start.heads]
        self.inputs = []
        for head in model.heads:
            head.cls.register_forward_pre_hook(lambda module, args: self.inputs.append(args[0].detach()))

    def take(self):
        """[N, anchors, 3] logits of the last forward pass, in the model's anchor order."""
        scores = []
        for x, (weight, bias), branch, width in zip(self.inputs, self.projections, self.branches,
                                                    self.widths):
            x = x[:, :width]
            if branch is not None:
                x = torch.cat([x, torch.clamp(F.conv2d(x, *branch), 0.0, 6.0)], 1)
            s = F.conv2d(x, weight, bias)
            scores.append(s.permute(0, 2, 3, 1).reshape(s.shape[0], -1, 3))
        self.inputs = []
        return torch.cat(scores, 1)


class FrozenProjections:
    """Holds each class projection's columns over the shared features, and its
    bias, at their starting values, and the columns that read the class
    branch within the range of the held ones. The exported projection is one
    uint8 tensor with a single scale and zero point: the graft then keeps the
    embedded bytes, scale and bias as they are and quantises only the
    branch's columns with them, so they must fit the same range."""

    def __init__(self, model, towards_2d=False):
        self.towards_2d = towards_2d
        self.heads = []
        for head in model.heads:
            width = head.box.in_channels
            held = head.cls.weight[:, :width].detach().clone()
            self.heads.append((head, width, held, head.cls.bias.detach().clone(),
                               float(held.min()), float(held.max())))
        self.restore()

    @torch.no_grad()
    def restore(self):
        for head, width, held, bias, low, high in self.heads:
            head.cls.weight[:, :width] = held
            head.cls.bias.copy_(bias)
            head.cls.weight[:, width:].clamp_(low, high)
            if self.towards_2d:
                reading = head.cls.weight[:, width:, 0, 0]  # rows: background, 2-D, 1-D per anchor
                reading[0::3] = 0.0
                reading[1::3].clamp_(min=0.0)
                reading[2::3].clamp_(max=0.0)


class BranchActivity:
    """The class branches' activations of the last forward pass. `quiet`: the
    ReLU6 outputs summed over the channels and averaged over the cells of
    every head. A cell whose branch is at zero leaves the class projection's
    accumulator as the starting weights have it; where exported activations
    round to zero, the cell's uint8 class outputs are the embedded ones
    exactly. `gate`: how far each branch channel's input lies above
    -GATE_MARGIN, summed over the channels and averaged over the cells
    outside `open_cells`, head by head: a branch trained shut there stays
    zero after the rounding of the export too."""

    def __init__(self, model):
        self.outputs = []
        for head in model.heads:
            head.cls_hidden.register_forward_hook(lambda module, args, out: self.outputs.append(out))

    def quiet(self):
        return sum(torch.clamp(z, 0.0, 6.0).sum(1).mean() for z in self.outputs) / len(self.outputs)

    def gate(self, open_cells):
        total = 0.0
        for z, cells in zip(self.outputs, open_cells):
            shut = ~cells
            if shut.any():
                total = total + F.relu(z + GATE_MARGIN).sum(1)[shut].mean()
        return total / len(self.outputs)

    def clear(self):
        self.outputs = []


def cells_of(anchor_mask, outputs):
    """[N, anchors] bool in the model's anchor order to one [N, H, W] bool per
    head: the cells holding any of the anchors."""
    cells, at = [], 0
    for cls in outputs[1::2]:
        n, channels, h, w = cls.shape
        count = h * w * channels // 3
        cells.append(anchor_mask[:, at:at + count].reshape(n, h, w, -1).any(-1))
        at += count
    return cells


def kept_found_loss(outputs, reference_scores, cls_t, threshold):
    """What the starting model gets right, kept: on a symbol's positive anchor
    its class logit may not fall below the starting one (or threshold +
    margin, if lower) and the other class may not rise above the starting one
    (or threshold - margin, if higher); on a background anchor neither class
    may rise above the starting logit (or threshold - margin). A class-only
    fine-tune for the rare kinds (rectangular two-dimensional symbols) then
    cannot buy them with the small linear symbols or clean surfaces the
    starting model already handles. The hinges are summed over the anchors
    and divided by the number of positives, as the class loss is."""
    _, score_p = flatten_outputs(outputs)
    score_r = reference_scores
    pos = cls_t > 0
    npos = max(int(pos.sum()), 1)
    right = F.one_hot(cls_t.clamp(min=0), 3).bool() & pos[..., None]
    floor = torch.minimum(score_r, torch.full_like(score_r, threshold + KEEP_FOUND_MARGIN))
    ceiling = torch.maximum(score_r, torch.full_like(score_r, threshold - KEEP_FOUND_MARGIN))
    fell = F.relu(floor - score_p)[right].sum()
    rose = F.relu(score_p - ceiling)[..., 1:]
    wrong = (pos[..., None] & ~right[..., 1:]) | (cls_t == 0)[..., None]
    return (fell + rose[wrong].sum()) / npos


def missed_two_dimensional(labels, anc, reference_scores, threshold, elongated_only=False,
                           faint_found=False, found_margin=0.0, large_cover=None, shape=None):
    """[N, anchors] bool: the anchors on the two-dimensional symbols the
    reference does not find as such. An anchor is on a symbol when its
    centre lies on the symbol's box or it overlaps the box by FLOOR_IOU; the
    reference finds the symbol when the best two-dimensional logit of its
    anchors reaches the threshold and beats their best one-dimensional one.
    `labels` are the batch's per-image label arrays (class, then four
    corners), `anc` the anchors, `reference_scores` [N, anchors, 3]. With
    `elongated_only` only the symbols whose sides differ by ELONGATED or more
    (rectangular Data Matrix) count, and with `large_cover` also those whose
    extent covers that share of the input `shape` (height, width) both ways
    (a symbol filling the image). With `faint_found` a symbol the
    reference sees only faintly (its best logit of either class under the
    threshold but within FAINT_BELOW_THRESHOLD of it) counts as found: the
    engine reads such faint detections beside what it read, with the other
    class's readers too. With `found_margin` a symbol counts as found only
    where its best two-dimensional logit clears the threshold by that much:
    one found by less than an exported step may be missed by the exported
    model."""
    ab = np.stack([anc[:, 0] - anc[:, 2] / 2, anc[:, 1] - anc[:, 3] / 2,
                   anc[:, 0] + anc[:, 2] / 2, anc[:, 1] + anc[:, 3] / 2], 1)
    scores = reference_scores.detach().numpy()
    missed = np.zeros((len(labels), len(anc)), bool)
    for i, lab in enumerate(labels):
        lab = lab[lab[:, 0] == TWO_DIMENSIONAL]
        pts = lab[:, 1:].reshape(-1, 4, 2)
        if elongated_only:
            side = np.linalg.norm(pts - np.roll(pts, -1, 1), axis=-1)
            a, b = side[:, 0::2].mean(1), side[:, 1::2].mean(1)
            keep = np.maximum(a, b) >= ELONGATED * np.maximum(np.minimum(a, b), 1.0)
            if large_cover is not None:
                extent = pts.max(1) - pts.min(1)
                keep |= ((extent[:, 0] >= large_cover * shape[1]) &
                         (extent[:, 1] >= large_cover * shape[0]))
            pts = pts[keep]
        if len(pts) == 0:
            continue
        gt = np.concatenate([pts.min(axis=1), pts.max(axis=1)], axis=1)
        inside = ((anc[:, None, 0] >= gt[None, :, 0]) & (anc[:, None, 0] <= gt[None, :, 2]) &
                  (anc[:, None, 1] >= gt[None, :, 1]) & (anc[:, None, 1] <= gt[None, :, 3]))
        on = inside | (box_iou(ab, gt) >= FLOOR_IOU)
        for g in range(len(gt)):
            best = scores[i, on[:, g]].max(0) if on[:, g].any() else None
            if best is None or best[1] < threshold + found_margin or best[1] < best[2]:
                if (faint_found and best is not None and
                        threshold - FAINT_BELOW_THRESHOLD <= best[1:].max() < threshold):
                    continue
                missed[i] |= on[:, g]
    return torch.from_numpy(missed)


def kept_detections_loss(outputs, reference_scores, free, threshold, npos):
    """The reference model's possible detections, held: on every anchor whose
    best class logit reaches threshold - KEEP_DETECTIONS_REACH, both class
    logits stay within KEEP_DETECTIONS_SLACK of the reference's, unless the
    anchor is `free` (on a two-dimensional symbol the reference misses or
    classes one-dimensional, which is what is being taught). Which
    detections pass the threshold, their classes and which of overlapping
    ones wins the suppression then stay the reference's on everything it
    gets right, also on anchors the labels call neither symbol nor
    background (a small symbol's near misses, which the positives' hinges
    do not reach). Divided by the number of positives, as the class loss
    is."""
    _, score_p = flatten_outputs(outputs)
    held = (reference_scores[..., 1:].max(-1).values >= threshold - KEEP_DETECTIONS_REACH) & ~free
    moved = F.relu((score_p[..., 1:] - reference_scores[..., 1:]).abs() - KEEP_DETECTIONS_SLACK)
    return moved[held].sum() / npos


def kept_sightings_loss(outputs, reference_scores, threshold, npos, margin=None, free=None):
    """Every anchor whose best class logit in the reference reaches the
    client's faint floor (FAINT_FLOOR below the threshold) keeps that best
    logit, whichever class holds it, to within KEEP_DETECTIONS_SLACK, free
    anchors included. A class branch may turn a one-dimensional sighting of
    a two-dimensional symbol two-dimensional, but not make it fainter: the
    engine reads a faint sighting beside what it read (with the other
    class's readers too) only while it scores above its floor, and
    --keep-detections reaches only KEEP_DETECTIONS_REACH below the
    threshold. With a margin, an anchor the branch moved at all must end that
    margin above the reference's best logit instead: the float slack is
    finer than the exported step of the class outputs, so only a move of
    more than a step survives rounding on the right side. With `free`, the
    anchors on a two-dimensional symbol the reference misses or classes
    one-dimensional keep the slack instead of the margin: there the branch
    lowers the one-dimensional logit as it raises the two-dimensional one,
    and the margin held every such sighting shut until the two-dimensional
    logit had passed the old one-dimensional one by a step. Divided by the
    number of positives."""
    _, score_p = flatten_outputs(outputs)
    best_r = reference_scores[..., 1:].max(-1).values
    best_p = score_p[..., 1:].max(-1).values
    held = best_r >= threshold - FAINT_FLOOR
    if margin is None:
        return F.relu(best_r - KEEP_DETECTIONS_SLACK - best_p)[held].sum() / npos
    moved = (score_p[..., 1:] - reference_scores[..., 1:]).abs().max(-1).values > MOVED
    if free is None:
        return F.relu(best_r + margin - best_p)[held & moved].sum() / npos
    free = free.to(held.device)
    return (F.relu(best_r + margin - best_p)[held & moved & ~free].sum() +
            F.relu(best_r - KEEP_DETECTIONS_SLACK - best_p)[held & free].sum()) / npos


def suppression_pairs(box_codes, reference_scores, anc, free, threshold):
    """Per image, (winner, loser) index pairs into the flattened [anchors x 2]
    class logits: the client's suppression run on the reference's scores
    (highest first, any overlap of SUPPRESSION_OVERLAP or more suppresses,
    whatever the class; boxes are the axis-aligned extent of the decoded
    corners) gives the winners, and each winner is paired with every
    candidate it suppresses down to threshold - KEEP_DETECTIONS_REACH.
    Anchors in `free` take no part."""
    codes = box_codes.detach().numpy()
    scores = reference_scores[..., 1:].detach().numpy()
    pairs = []
    for i in range(codes.shape[0]):
        cand = np.argwhere((scores[i] >= threshold - KEEP_DETECTIONS_REACH) & ~free[i].numpy()[:, None])
        if len(cand) == 0:
            pairs.append(np.zeros((0, 2), np.int64)); continue
        a = cand[:, 0]
        kx = anc[a, 0:1] + codes[i, a, 5::2] / KEYPOINT_SCALES[1] * anc[a, 2:3]
        ky = anc[a, 1:2] + codes[i, a, 4::2] / KEYPOINT_SCALES[0] * anc[a, 3:4]
        boxes = np.stack([kx.min(1), ky.min(1), kx.max(1), ky.max(1)], 1)
        overlap = box_iou(boxes, boxes) >= SUPPRESSION_OVERLAP
        s = scores[i, a, cand[:, 1]]
        order = np.argsort(-s, kind="stable")
        taken = np.zeros(len(cand), bool)
        found = []
        for w in order:
            if taken[w] or s[w] < threshold:
                continue
            losers = np.flatnonzero(overlap[w] & ~taken)
            losers = losers[losers != w]
            taken[losers] = True
            taken[w] = True
            flat = a * 2 + cand[:, 1]
            found.extend((flat[w], flat[k]) for k in losers)
        pairs.append(np.array(found, np.int64).reshape(-1, 2))
    return pairs


def faint_winner_pairs(box_codes, reference_scores, anc, floor, free=None):
    """Per image, (winner, loser) anchor index pairs: the client's
    suppression run on the reference's best class logit of every anchor down
    to `floor` (the engine also reads faint detections), each winner paired
    with every anchor it suppresses down to floor - KEEP_DETECTIONS_REACH.
    The class is left out: where the branch turns a one-dimensional
    detection of a two-dimensional symbol two-dimensional, the same anchor
    is to win with the other class. With `free`, a pair whose winner and
    loser are both free is left out: the anchors on a two-dimensional symbol
    the reference misses may change places among themselves, so that a
    two-dimensional sighting on another anchor can overtake the
    one-dimensional winner, while every winner off the symbol still holds
    them below it."""
    codes = box_codes.detach().numpy()
    best = reference_scores[..., 1:].max(-1).values.detach().numpy()
    pairs = []
    for i in range(codes.shape[0]):
        a = np.flatnonzero(best[i] >= floor - KEEP_DETECTIONS_REACH)
        if len(a) == 0:
            pairs.append(np.zeros((0, 2), np.int64)); continue
        kx = anc[a, 0:1] + codes[i, a, 5::2] / KEYPOINT_SCALES[1] * anc[a, 2:3]
        ky = anc[a, 1:2] + codes[i, a, 4::2] / KEYPOINT_SCALES[0] * anc[a, 3:4]
        boxes = np.stack([kx.min(1), ky.min(1), kx.max(1), ky.max(1)], 1)
        overlap = box_iou(boxes, boxes) >= SUPPRESSION_OVERLAP
        s = best[i, a]
        taken = np.zeros(len(a), bool)
        found = []
        for w in np.argsort(-s, kind="stable"):
            if taken[w] or s[w] < floor:
                continue
            losers = np.flatnonzero(overlap[w] & ~taken)
            losers = losers[losers != w]
            taken[losers] = True
            taken[w] = True
            found.extend((a[w], a[k]) for k in losers)
        found = np.array(found, np.int64).reshape(-1, 2)
        if free is not None and len(found):
            f = free[i].numpy()
            found = found[~(f[found[:, 0]] & f[found[:, 1]])]
        pairs.append(found)
    return pairs


def kept_faint_winners_loss(outputs, pairs, npos):
    """Each winner's best class logit stays KEEP_WINNERS_MARGIN above
    the best of every anchor it suppresses. Divided by the number of
    positives."""
    _, score_p = flatten_outputs(outputs)
    best = score_p[..., 1:].max(-1).values
    total = score_p.new_zeros(())
    for i, p in enumerate(pairs):
        if len(p):
            p = torch.from_numpy(p)
            total = total + F.relu(KEEP_WINNERS_MARGIN - (best[i, p[:, 0]] - best[i, p[:, 1]])).sum()
    return total / npos


def kept_winners_loss(outputs, pairs, npos):
    """Each reference winner stays KEEP_WINNERS_MARGIN above every candidate
    it suppresses: the same anchor wins and the detection's corners stay the
    reference's. Divided by the number of positives."""
    _, score_p = flatten_outputs(outputs)
    flat = score_p[..., 1:].reshape(score_p.shape[0], -1)
    total = score_p.new_zeros(())
    for i, p in enumerate(pairs):
        if len(p):
            p = torch.from_numpy(p)
            total = total + F.relu(KEEP_WINNERS_MARGIN - (flat[i, p[:, 0]] - flat[i, p[:, 1]])).sum()
    return total / npos


_anchors = {}


def anchors_for(shape):
    """[N, 4] anchors (x, y, w, h) for an input shape, in the model's order."""
    shape = tuple(shape)
    if shape not in _anchors:
        _anchors[shape] = anchor_table.anchors(*shape)
    return _anchors[shape]


def anchor_hw_for(shape):
    """[N, 2] anchor (height, width) for an input shape, in the model's anchor order."""
    shape = tuple(shape)
    if shape not in _anchor_hw:
        anc = anchor_table.anchors(*shape)
        _anchor_hw[shape] = torch.from_numpy(anc[:, [3, 2]].copy())
    return _anchor_hw[shape]


def learning_rate(step, args):
    if step < args.warmup:
        return args.lr * (step + 1) / args.warmup
    t = min(1.0, (step - args.warmup) / max(1, args.steps - args.warmup))
    return args.lr * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * t)))


def weights_only(model, step):
    state = {"model": model.state_dict(), "step": step}
    if isinstance(model, QuantGraph):
        state["qat"] = True
        state["structure"] = (model.folded_ops(), model.outputs)
    else:
        state["arch"] = model.arch()
    return state


def save(path, model, opt, step, args):
    tmp = path + ".tmp"
    state = weights_only(model, step)
    state.update({"opt": opt.state_dict(), "args": vars(args)})
    torch.save(state, tmp)
    os.replace(tmp, path)


def init_class_hidden(path):
    """The class branch width of the --init weights (0: none, or no --init)."""
    return torch.load(path).get("arch", {}).get("class_hidden", 0) if path else 0


def build_model(args, ckpt):
    """The float detector, or its folded quantisation-aware form with --qat."""
    if not args.qat:
        if ckpt is not None:
            return from_state(ckpt)
        if not args.init:
            return Detector(head_hidden=args.head_hidden or 0, backbone_repeats=args.backbone_repeats,
                            class_hidden=args.class_hidden or 0)
        model = from_state(torch.load(args.init))
        print("initialised from", args.init, flush=True)
        grown_arch = dict(model.arch())
        if args.head_hidden is not None:
            grown_arch["head_hidden"] = args.head_hidden
        if args.backbone_repeats is not None:
            grown_arch["backbone_repeats"] = args.backbone_repeats
        if args.class_hidden is not None:
            grown_arch["class_hidden"] = args.class_hidden
        if grown_arch != model.arch():
            model = grow(model, iter(ShardBatches(args.data, 16, seed=11)), **grown_arch)
            print("grown to", model.arch(), flush=True)
        return model
    if ckpt is not None:
        return QuantGraph.from_state(ckpt)
    if not args.init:
        raise SystemExit("--qat needs --init FLOAT_CHECKPOINT")
    float_model = from_state(torch.load(args.init))
    float_model.eval()
    model = calibrated_graph(float_model, iter(ShardBatches(args.data, 16, seed=7)), equalize=True)
    print("quantisation-aware training from", args.init, flush=True)
    return model


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", required=True)
    ap.add_argument("--data", default="/work/data/det/train")
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--steps", type=int, default=12000, help="length of the cosine schedule")
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--save-minutes", type=float, default=10)
    ap.add_argument("--stop-at", type=int, default=None,
                    help="save and stop after this step; the schedule stays --steps long, so a "
                         "later run resuming the checkpoint goes on along the same schedule")
    ap.add_argument("--publish", default="", help="also write weights-only copies here")
    ap.add_argument("--init", default="", help="start from these weights when no checkpoint exists")
    ap.add_argument("--qat", action="store_true",
                    help="fine-tune the folded model with simulated uint8 arithmetic (needs --init)")
    ap.add_argument("--kp-weight", type=float, default=1.0,
                    help="weight of the keypoint loss against the box and class losses")
    ap.add_argument("--min-positives", type=int, default=1,
                    help="each symbol's best anchors made positive even below the IoU threshold")
    ap.add_argument("--kp-beta", type=float, default=1.0,
                    help="where the keypoint loss turns from quadratic to linear, in code units; "
                         "a keypoint code unit is a tenth of the anchor, the size of the tolerance "
                         "a found symbol is held to, so a small beta keeps pulling near it")
    ap.add_argument("--head-hidden", type=float, default=None,
                    help="a hidden 1x1 layer in every head, this many times (at least 1) its input "
                         "channels; a checkpoint without one (--init) is grown to it unchanged in "
                         "function (default: as the checkpoint, none for a new network)")
    ap.add_argument("--backbone-repeats", type=lambda v: [int(x) for x in v.split(",")], default=None,
                    help="extra stride-1 blocks after each backbone stage, comma-separated "
                         "(8 counts); an --init checkpoint is grown to them unchanged in function")
    ap.add_argument("--class-hidden", type=float, default=None,
                    help="a class branch in every head: a 1x1 layer (ReLU6) of this many times the "
                         "head's channels that the class projection reads beside the shared "
                         "features; an --init checkpoint is grown to it unchanged in function")
    ap.add_argument("--quality-floor", type=float, default=None,
                    help="train positives' class scores towards floor + (1 - floor) x the "
                         "localization quality of their keypoints (off by default)")
    ap.add_argument("--small-2d-floor", type=float, default=None,
                    help="with --quality-floor: the floor of the positives of two-dimensional "
                         "symbols under %d pixels, whose reads hang on the winning box covering "
                         "the whole symbol" % SMALL_SYMBOL)
    ap.add_argument("--elongated-2d-floor", type=float, default=None,
                    help="with --quality-floor: the floor of the positives of two-dimensional "
                         "symbols whose sides differ by %g times or more, which the closer look "
                         "takes only from a detection outlining them whole" % ELONGATED)
    ap.add_argument("--freeze-bn", action="store_true",
                    help="normalise with the batch-norm statistics of the starting weights, as the "
                         "exported model does, rather than each batch's own: a batch of one unusual "
                         "input shape (a thin strip) otherwise trains under statistics it never "
                         "meets at run time")
    ap.add_argument("--quality-span", type=float, default=QUALITY_SPAN,
                    help="worst-corner error, as a share of the symbol's size, at which the "
                         "localization quality reaches 0")
    ap.add_argument("--small-boost", type=float, default=None,
                    help="the positives of a symbol under %d pixels weigh %d / its size times more, "
                         "at most this many times (off by default)" % (SMALL_SYMBOL, SMALL_SYMBOL))
    ap.add_argument("--classes-only", action="store_true",
                    help="train only the class projections of the heads (and their class branches), "
                         "everything else (and the "
                         "batch-norm statistics) kept as in --init: the box and keypoint outputs, "
                         "hence every detection's corners, stay exactly those of the starting "
                         "weights, and only which detections pass the threshold changes")
    ap.add_argument("--elongated-2d-boost", type=float, default=None,
                    help="the class term of a two-dimensional symbol whose sides differ by %.1f "
                         "times or more (rectangular Data Matrix) weighs this many times more "
                         "(off by default)" % ELONGATED)
    ap.add_argument("--large-2d-boost", type=float, default=None,
                    help="with --gate-large F, weigh the class term of a two-dimensional symbol "
                         "covering F of the input both ways this many times more")
    ap.add_argument("--keep-boxes", type=float, default=None,
                    help="train the whole network for the classes, with the box and keypoint "
                         "terms replaced by this weight times how far every likely anchor's codes "
                         "moved from those of --init (off by default)")
    ap.add_argument("--keep-found", type=float, default=None,
                    help="with --classes-only, this weight times the hinges that keep the class "
                         "logits of --init on the side of the threshold where they are right "
                         "(off by default)")
    ap.add_argument("--keep-detections", type=float, default=None,
                    help="with --classes-only, this weight times how far the class logits of the "
                         "reference's possible detections moved, except on the two-dimensional "
                         "symbols it does not find as such (off by default)")
    ap.add_argument("--keep-winners", type=float, default=None,
                    help="with --keep-detections, this weight times hinges that keep each of the "
                         "reference's suppression winners above the candidates it suppresses "
                         "(off by default)")
    ap.add_argument("--faint-winners", action="store_true",
                    help="with --keep-winners, also the reference's suppression winners on every "
                         "anchor (free ones too) down to the engine's faint detections keep their "
                         "best class logit ahead of the anchors they suppress, whichever class")
    ap.add_argument("--faint-reach", type=float, default=FAINT_BELOW_THRESHOLD,
                    help="logits below the threshold down to which --faint-winners holds the "
                         "winners (default %.2f, the faint detections the engine reads beside "
                         "what it read; %.0f reaches the client's faint floor, whose every "
                         "winner is a spot the engine's tiles centre on)"
                         % (FAINT_BELOW_THRESHOLD, FAINT_FLOOR))
    ap.add_argument("--faint-free", action="store_true",
                    help="with --faint-winners, the anchors on a two-dimensional symbol the "
                         "reference misses or classes one-dimensional are not held below each "
                         "other, only below the winners off the symbol")
    ap.add_argument("--frozen-projection", action="store_true",
                    help="with --classes-only and a class branch, train only the branch and the "
                         "projection's columns that read it, those held within the range of the "
                         "frozen columns: grafted with --keep-projection, a cell where the branch "
                         "stays at zero keeps the embedded file's class outputs bit for bit")
    ap.add_argument("--branch-towards-2d", action="store_true",
                    help="with --frozen-projection, the branch may only raise two-dimensional "
                         "logits and lower one-dimensional ones (its projection columns held at "
                         "those signs, none to the background): where it opens on a "
                         "one-dimensional symbol it cannot lift a neighbour to the winner's "
                         "one-dimensional score")
    ap.add_argument("--branch-quiet", type=float, default=None,
                    help="this weight times the mean sum of the class branches' activations per "
                         "cell, so that the branch stays at zero where it is not needed "
                         "(off by default)")
    ap.add_argument("--gate-start", type=float, default=None,
                    help="start the class branches shut (their bias this far below zero, small "
                         "weights) and let training's gradient through ReLU6's lower edge, so "
                         "only the cells a term asks to open it do; a branch the --init weights "
                         "already hold keeps what it learnt (off by default)")
    ap.add_argument("--gate-quiet", type=float, default=None,
                    help="this weight times how far the branch's inputs lie above -%.1f on every "
                         "cell that holds no anchor of a two-dimensional symbol the reference "
                         "misses or classes one-dimensional (off by default)" % GATE_MARGIN)
    ap.add_argument("--gate-elongated", action="store_true",
                    help="of the two-dimensional symbols the reference misses or classes "
                         "one-dimensional, only those whose sides differ by %.1f times or more "
                         "(rectangular Data Matrix) are free of the held terms and may open the "
                         "branch (--gate-quiet)" % ELONGATED)
    ap.add_argument("--gate-large", type=float, default=None,
                    help="with --gate-elongated, also the two-dimensional symbols whose extent "
                         "covers this share of the input both ways (a dense symbol filling the "
                         "image, which the coarse anchors see as one one-dimensional symbol): "
                         "the branch opens on them but not on the small square symbols of scenes")
    ap.add_argument("--faint-found", action="store_true",
                    help="a two-dimensional symbol the reference sees only faintly (best logit "
                         "under the threshold by less than the engine's faint reads) counts as "
                         "found: held, not free")
    ap.add_argument("--found-margin", type=float, default=0.0,
                    help="a two-dimensional symbol counts as found by the reference only where its "
                         "best two-dimensional logit clears the threshold by this many logits "
                         "(0.39: the largest exported step of the class outputs)")
    ap.add_argument("--keep-sightings", type=float, default=None,
                    help="with --keep-detections, this weight times how far the best class logit "
                         "of each anchor the reference scores at or above the client's faint "
                         "floor (%.0f logits below the threshold) fell, free anchors included, "
                         "whichever class holds it (off by default)" % FAINT_FLOOR)
    ap.add_argument("--sightings-margin", type=float, default=None,
                    help="with --keep-sightings, an anchor whose class logits the branch moved "
                         "keeps its best logit this far above the reference's instead of within "
                         "%.1f below it (0.5: more than the largest exported step)"
                         % KEEP_DETECTIONS_SLACK)
    ap.add_argument("--free-sightings-slack", action="store_true",
                    help="with --sightings-margin, the anchors on a two-dimensional symbol the "
                         "reference misses or classes one-dimensional are held within %.1f below "
                         "the reference's best logit, not the margin above it" % KEEP_DETECTIONS_SLACK)
    ap.add_argument("--keep-reference", default="",
                    help="weights whose scores --keep-found and --keep-detections hold (default "
                         "--init); their layers under the class projections must be --init's")
    ap.add_argument("--keep-threshold", type=float, default=-0.6,
                    help="the float class logit from which the exported model reports a "
                         "detection (the export's --score-offset), for --keep-found")
    args = ap.parse_args()
    if args.gate_large is not None and not args.gate_elongated:
        raise SystemExit("--gate-large widens --gate-elongated")
    if args.large_2d_boost is not None and args.gate_large is None:
        raise SystemExit("--large-2d-boost needs --gate-large (the share of the input it covers)")
    if (args.keep_found is not None or args.keep_detections is not None or
            args.gate_quiet is not None) and not args.classes_only:
        raise SystemExit("--keep-found, --keep-detections and --gate-quiet need --classes-only")
    torch.set_num_threads(args.threads)
    os.makedirs(args.run, exist_ok=True)
    ckpt_path = os.path.join(args.run, "last.pt")
    ckpt = torch.load(ckpt_path) if os.path.exists(ckpt_path) else None
    model = build_model(args, ckpt)
    if args.gate_start is not None:
        if not model.class_hidden:
            raise SystemExit("--gate-start needs a class branch")
        # Only a branch grown in this run starts shut: a round started from
        # weights that already hold a trained branch goes on from it.
        if ckpt is None and not init_class_hidden(args.init):
            close_class_branches(model, args.gate_start)
        for head in model.heads:
            head.open_gate_gradient = True
    if args.classes_only:
        for name, param in model.named_parameters():
            param.requires_grad_(".cls." in name or ".cls_hidden." in name)
    frozen = None
    if args.frozen_projection:
        if not args.classes_only or not model.class_hidden:
            raise SystemExit("--frozen-projection needs --classes-only and a class branch")
        frozen = FrozenProjections(model, args.branch_towards_2d)
    branch_activity = None
    if args.branch_quiet is not None or args.gate_quiet is not None:
        branch_activity = BranchActivity(model)
    starting_scores = None
    if args.keep_found is not None or args.keep_detections is not None or args.gate_quiet is not None:
        starting_scores = StartingScores(model, from_state(torch.load(args.keep_reference or args.init)))
    reference = None
    if args.keep_boxes is not None:
        reference = from_state(torch.load(args.init))
        reference.eval()
        for param in reference.parameters():
            param.requires_grad_(False)
    trainable = [param for param in model.parameters() if param.requires_grad]
    opt = torch.optim.AdamW(trainable, lr=args.lr, weight_decay=0 if args.qat else 1e-4)
    step = 0
    if ckpt is not None:
        opt.load_state_dict(ckpt["opt"]); step = ckpt["step"]
        print("resumed at step", step, flush=True)
    batches = iter(ShardBatches(args.data, args.batch, seed=step + 1,
                                min_positives=args.min_positives))
    model.train()
    if args.freeze_bn or args.classes_only:
        for module in model.modules():
            if isinstance(module, torch.nn.BatchNorm2d):
                module.eval()
    last_save = time.time()
    stats, t0 = [], time.time()
    end = args.steps if args.stop_at is None else min(args.steps, args.stop_at)
    while step < end:
        lr = learning_rate(step, args)
        for g in opt.param_groups:
            g["lr"] = lr
        images, cls_t, box_t, kps_t, labels = next(batches)
        outputs = model(images)
        box_l, kp_l, cls_l = detection_loss(outputs, cls_t, box_t, kps_t,
                                            anchor_hw_for(images.shape[2:]), args.kp_beta,
                                            args.quality_floor, args.quality_span, args.small_boost,
                                            args.elongated_2d_boost,
                                            None if args.large_2d_boost is None else
                                            (args.large_2d_boost, args.gate_large),
                                            images.shape[2:], args.small_2d_floor,
                                            args.elongated_2d_floor)
        if reference is not None:
            with torch.no_grad():
                reference_outputs = reference(images)
            box_l = kept_boxes_loss(outputs, reference_outputs)
            loss = args.keep_boxes * box_l + cls_l
        else:
            loss = box_l + args.kp_weight * kp_l + cls_l
        keep_l = torch.zeros(())
        if starting_scores is not None:
            reference_scores = starting_scores.take()
            if args.keep_found is not None:
                keep_l = kept_found_loss(outputs, reference_scores, cls_t, args.keep_threshold)
                loss = loss + args.keep_found * keep_l
            free = missed_two_dimensional(labels, anchors_for(images.shape[2:]), reference_scores,
                                          args.keep_threshold, args.gate_elongated,
                                          args.faint_found, args.found_margin, args.gate_large,
                                          images.shape[2:])
            if args.keep_detections is not None:
                held_l = kept_detections_loss(outputs, reference_scores, free, args.keep_threshold,
                                              max(int((cls_t > 0).sum()), 1))
                loss = loss + args.keep_detections * held_l
                keep_l = keep_l + held_l
                if args.keep_winners is not None:
                    box_codes, _ = flatten_outputs(outputs)
                    pairs = suppression_pairs(box_codes, reference_scores,
                                              anchors_for(images.shape[2:]), free, args.keep_threshold)
                    won_l = kept_winners_loss(outputs, pairs, max(int((cls_t > 0).sum()), 1))
                    if args.faint_winners:
                        pairs = faint_winner_pairs(box_codes, reference_scores,
                                                   anchors_for(images.shape[2:]),
                                                   args.keep_threshold - args.faint_reach,
                                                   free if args.faint_free else None)
                        won_l = won_l + kept_faint_winners_loss(outputs, pairs,
                                                                max(int((cls_t > 0).sum()), 1))
                    loss = loss + args.keep_winners * won_l
                    keep_l = keep_l + won_l
                if args.keep_sightings is not None:
                    seen_l = kept_sightings_loss(outputs, reference_scores, args.keep_threshold,
                                                 max(int((cls_t > 0).sum()), 1),
                                                 args.sightings_margin,
                                                 free if args.free_sightings_slack else None)
                    loss = loss + args.keep_sightings * seen_l
                    keep_l = keep_l + seen_l
            if args.gate_quiet is not None:
                gate_l = branch_activity.gate(cells_of(free, outputs))
                loss = loss + args.gate_quiet * gate_l
                keep_l = keep_l + gate_l
        if branch_activity is not None:
            if args.branch_quiet is not None:
                quiet_l = branch_activity.quiet()
                loss = loss + args.branch_quiet * quiet_l
                keep_l = keep_l + quiet_l
            branch_activity.clear()
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
        opt.step()
        if frozen is not None:
            frozen.restore()
        step += 1
        stats.append((box_l.item(), kp_l.item(), cls_l.item(), keep_l.item()))
        if step % 50 == 0:
            m = [sum(v) / len(v) for v in zip(*stats)]
            print("step %d lr %.5f box %.3f kp %.3f cls %.3f keep %.3f  %.2f s/step  %s" % (
                step, lr, m[0], m[1], m[2], m[3], (time.time() - t0) / len(stats), time.strftime("%H:%M:%S")), flush=True)
            stats, t0 = [], time.time()
        if time.time() - last_save > args.save_minutes * 60 or step == end:
            save(ckpt_path, model, opt, step, args)
            if args.publish:
                tmp = args.publish + ".tmp"
                torch.save(weights_only(model, step), tmp)
                os.replace(tmp, args.publish)
            last_save = time.time()
            print("saved step", step, flush=True)


if __name__ == "__main__":
    main()
