"""Whether a stage of the 1-D decoder's extractor still tells a symbology's
characters apart, by the strip's pixels a module: a fresh two-layer probe
on the frozen stage, told where every token starts (the stage's columns
from 16 pixels before the start to 112 after, and the start's place within
its column), learns the tokens of training shards and reads those of
held-out shards. If the probe reads the small modules as well as the large
ones at a stage but not at the next, that stage is where they are lost;
the token model can read no more than the features it gets.

Stages: `final` (the features the token model reads, 16 pixels a column)
and `stem8` (the third layer's output, 8 pixels a column, both of its rows).

Run: /usr/bin/python3 oned_probe.py --checkpoint models/oned_checkpoint.pt --stage final \\
        --train '/work/data/oned/train/shard_0000*.npz' \\
        --heldout '/work/data/oned/heldout/shard_0000[0-3].npz' [--format code128]
"""
import argparse
import glob

import numpy as np
import torch
import torch.nn as nn

import oned_diagnose as D
import oned_model as M
import oned_train as T

STAGES = ("final", "stem8")
BEFORE, AFTER = 16, 112  # strip pixels read before and after a token's start


def stage_columns(ext, pixels, stage):
    """The stage's output for strips `pixels` as columns [B, columns, values]."""
    x = ((torch.from_numpy(pixels.astype(np.float32)) - 128.0) / 128.0).unsqueeze(1)
    for i, layer in enumerate(ext.layers):
        x = layer(x)
        if stage == "stem8" and i == 2:
            break
    b, c, h, w = x.shape
    return x.permute(0, 3, 1, 2).reshape(b, w, c * h)


def token_inputs(ext, paths, stage, fmt):
    """Per token of the symbology `fmt` in the shards: the probe's input, the
    token and the strip's pixels a module."""
    # The final positions are 16 or 8 strip pixels wide (the checkpoint's
    # layout), the stem's columns 8.
    width = M.POSITION_WIDTH if stage == "final" else 8
    before, count = BEFORE // width, (BEFORE + AFTER) // width
    inputs, tokens, modules = [], [], []
    for path in paths:
        with np.load(path) as z:
            keep = z["formats"] == fmt
            data = {k: z[k][keep] for k in ("pixels", "tokens", "lengths", "spans", "formats")}
        with torch.no_grad():
            cols = torch.cat([stage_columns(ext, data["pixels"][s:s + 64], stage)
                              for s in range(0, len(data["pixels"]), 64)])
        cols = nn.functional.pad(cols, (0, 0, count, count))
        module = D.module_pixels(data)
        for i, length in enumerate(data["lengths"]):
            for j in range(length):
                start = data["spans"][i, j, 0] / width
                first = int(np.clip(np.floor(start), -count, cols.shape[1] - 2 * count))
                window = cols[i, first + count - before:first + 2 * count - before]
                inputs.append(torch.cat([window.reshape(-1),
                                         torch.tensor([start - first], dtype=torch.float32)]))
                tokens.append(int(data["tokens"][i, j]))
                modules.append(module[i])
    return torch.stack(inputs), torch.tensor(tokens), np.array(modules)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--stage", choices=STAGES, default="final")
    ap.add_argument("--train", required=True, help="glob of training shards")
    ap.add_argument("--heldout", required=True, help="glob of held-out shards")
    ap.add_argument("--format", default="code128", choices=sorted(D.MODULES_PER_TOKEN))
    ap.add_argument("--epochs", type=int, default=25)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(0)
    ck = torch.load(args.checkpoint)
    ext = M.extractor_for(ck["extractor"])
    M.load_extractor(ext, ck["extractor"])
    ext.eval()
    fmt = T.M_FORMATS.index(args.format)
    x, y, _ = token_inputs(ext, sorted(glob.glob(args.train)), args.stage, fmt)
    xt, yt, mod = token_inputs(ext, sorted(glob.glob(args.heldout)), args.stage, fmt)
    print("%s: %d values a token, %d training tokens, %d held-out" % (
        args.stage, x.shape[1], len(y), len(yt)), flush=True)
    probe = nn.Sequential(nn.Linear(x.shape[1], 512), nn.ReLU(), nn.Dropout(0.2),
                          nn.Linear(512, 512), nn.ReLU(), nn.Linear(512, M.VOCAB))
    opt = torch.optim.Adam(probe.parameters(), 1e-3, weight_decay=1e-4)
    for epoch in range(args.epochs):
        probe.train()
        order = torch.randperm(len(y))
        for s in range(0, len(y), 256):
            i = order[s:s + 256]
            loss = nn.functional.cross_entropy(probe(x[i]), y[i])
            opt.zero_grad()
            loss.backward()
            opt.step()
    probe.eval()
    with torch.no_grad():
        right = (probe(xt).argmax(1) == yt).numpy()
    print("held-out tokens read %.3f" % right.mean())
    for lo, hi in zip(D.MODULE_EDGES, D.MODULE_EDGES[1:]):
        sel = (mod >= lo) & (mod < hi)
        if sel.any():
            print("pixels a module [%4.1f, %4s) tokens %5d  read %.3f" % (
                lo, "inf" if hi > 1e8 else "%.1f" % hi, sel.sum(), right[sel].mean()))


if __name__ == "__main__":
    main()
