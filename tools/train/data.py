"""Batches from generator shards, with mirror augmentation and anchor targets."""
import glob
import os
import random
import threading
import queue

import numpy as np
import torch

import anchors as anchor_table
from anchors import BOX_SCALES, KEYPOINT_SCALES, NUM_CLASSES

POSITIVE_IOU = 0.5
IGNORE_IOU = 0.35
FLOOR_IOU = 0.2


def load_shard(path):
    with np.load(path) as d:
        images, counts, labels = d["images"], d["counts"], d["labels"]
    offsets = np.concatenate([[0], np.cumsum(counts)])
    return images, [labels[offsets[i]:offsets[i + 1]] for i in range(len(counts))]


def augment(image, labels, rng, transpose):
    """Random mirrors and transposition; keeps corner order clockwise on the image."""
    labels = labels.copy()
    h, w = image.shape
    pts = labels[:, 1:].reshape(-1, 4, 2)
    mirrors = 0
    if rng.random() < 0.5:
        image = image[:, ::-1]; pts[..., 0] = (w - 1) - pts[..., 0]; mirrors += 1
    if rng.random() < 0.5:
        image = image[::-1, :]; pts[..., 1] = (h - 1) - pts[..., 1]; mirrors += 1
    if transpose:
        image = image.T; pts = pts[..., ::-1].copy(); mirrors += 1
    if mirrors % 2:
        pts = pts[:, [0, 3, 2, 1]]
    if rng.random() < 0.1:
        image = 255 - image
    labels[:, 1:] = pts.reshape(-1, 8)
    return np.ascontiguousarray(image), labels


def box_iou(a, b):
    """a: [N, 4] (x0, y0, x1, y1); b: [M, 4]; returns [N, M]."""
    ix0 = np.maximum(a[:, None, 0], b[None, :, 0]); iy0 = np.maximum(a[:, None, 1], b[None, :, 1])
    ix1 = np.minimum(a[:, None, 2], b[None, :, 2]); iy1 = np.minimum(a[:, None, 3], b[None, :, 3])
    inter = np.clip(ix1 - ix0, 0, None) * np.clip(iy1 - iy0, 0, None)
    area_a = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    area_b = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    return inter / (area_a[:, None] + area_b[None, :] - inter + 1e-9)


def encode_targets(labels, anc, min_positives=1):
    """Per-anchor class target (-1 ignore, 0 background, 1/2 class) and 12-value codes.

    Positives are the anchors that overlap a symbol's box by POSITIVE_IOU, and
    for every symbol its `min_positives` best anchors down to FLOOR_IOU (its
    best one at any overlap): a small or thin symbol overlaps few anchors
    that well, and one positive gave it too little to learn from.

    Keypoint codes are given for all four cyclic starts of the corner list
    ([N, 4, 8]) so the loss can take the best one.
    """
    n = len(anc)
    cls = np.zeros(n, np.int64)
    box = np.zeros((n, 4), np.float32)
    kps = np.zeros((n, 4, 8), np.float32)
    if len(labels) == 0:
        return cls, box, kps
    pts = labels[:, 1:].reshape(-1, 4, 2)
    gt = np.concatenate([pts.min(axis=1), pts.max(axis=1)], axis=1)
    ax, ay, aw, ah = anc[:, 0], anc[:, 1], anc[:, 2], anc[:, 3]
    ab = np.stack([ax - aw / 2, ay - ah / 2, ax + aw / 2, ay + ah / 2], 1)
    iou = box_iou(ab, gt)
    best_gt = iou.argmax(1)
    best_iou = iou.max(1)
    cls[best_iou >= IGNORE_IOU] = -1
    pos = best_iou >= POSITIVE_IOU
    ranked = np.argsort(-iou, axis=0, kind="stable")[:min_positives]
    for rank in range(ranked.shape[0] - 1, -1, -1):
        extra = ranked[rank]
        keep = (iou[extra, np.arange(len(gt))] >= FLOOR_IOU) | (rank == 0)
        best_gt[extra[keep]] = np.arange(len(gt))[keep]
        pos[extra[keep]] = True
    cls[pos] = labels[best_gt[pos], 0].astype(np.int64)
    g = gt[best_gt]
    cx, cy = (g[:, 0] + g[:, 2]) / 2, (g[:, 1] + g[:, 3]) / 2
    bw, bh = np.maximum(g[:, 2] - g[:, 0], 1.0), np.maximum(g[:, 3] - g[:, 1], 1.0)
    box[:, 0] = (cy - ay) / ah * BOX_SCALES[0]
    box[:, 1] = (cx - ax) / aw * BOX_SCALES[1]
    box[:, 2] = np.log(bh / ah) * BOX_SCALES[2]
    box[:, 3] = np.log(bw / aw) * BOX_SCALES[3]
    p = pts[best_gt]
    for shift in range(4):
        q = np.roll(p, -shift, axis=1)
        kps[:, shift, 0::2] = (q[:, :, 1] - ay[:, None]) / ah[:, None] * KEYPOINT_SCALES[0]
        kps[:, shift, 1::2] = (q[:, :, 0] - ax[:, None]) / aw[:, None] * KEYPOINT_SCALES[1]
    box[~pos] = 0
    kps[~pos] = 0
    return cls, box, kps


class ShardBatches:
    """Endless batches, each from one shard (one input shape), prepared in a thread."""

    def __init__(self, root, batch_size, seed, group=4, prefetch=6, min_positives=1):
        self.root, self.batch_size, self.group = root, batch_size, group
        self.min_positives = min_positives
        self.rng = random.Random(seed)
        self.anchor_cache = {}
        self.queue = queue.Queue(prefetch)
        threading.Thread(target=self._run, daemon=True).start()

    def _anchors(self, shape):
        if shape not in self.anchor_cache:
            self.anchor_cache[shape] = anchor_table.anchors(*shape)
        return self.anchor_cache[shape]

    def _run(self):
        nrng = np.random.default_rng(self.rng.randrange(1 << 30))
        while True:
            shards = sorted(glob.glob(os.path.join(self.root, "shard_*.npz")))
            self.rng.shuffle(shards)
            for start in range(0, len(shards), self.group):
                batches = []
                for path in shards[start:start + self.group]:
                    try:
                        images, labels = load_shard(path)
                    except (OSError, ValueError, KeyError):
                        continue
                    order = nrng.permutation(len(images))
                    for b in range(0, len(order) - self.batch_size + 1, self.batch_size):
                        batches.append((images, labels, order[b:b + self.batch_size]))
                self.rng.shuffle(batches)
                for images, labels, idx in batches:
                    self.queue.put(self._make(images, labels, idx, nrng))

    def _make(self, images, labels, idx, nrng):
        cls, box, kps = [], [], []
        transpose = nrng.random() < 0.3  # per batch, so the batch keeps one shape
        imgs, labs = [], []
        for i in idx:
            img, lab = augment(images[i], labels[i], nrng, transpose)
            imgs.append(img); labs.append(lab)
        anc = self._anchors(imgs[0].shape)
        for lab in labs:
            c, b, k = encode_targets(lab, anc, self.min_positives)
            cls.append(c); box.append(b); kps.append(k)
        return (torch.from_numpy(np.stack(imgs)[:, None].astype(np.float32)),
                torch.from_numpy(np.stack(cls)), torch.from_numpy(np.stack(box)),
                torch.from_numpy(np.stack(kps)), labs)

    def __iter__(self):
        while True:
            yield self.queue.get()
