"""How the client's token loop ends on EAN-13 and UPC-A strips, and how many
of the wrong numbers that pass every threshold the check digit catches.

The loop of oned_reject.py (fake-quantised model, the client's thresholds)
runs greedily on the EAN-13/UPC-A strips of held-out shards; each strip
lands in one line: whether its tokens are the right ones, whether every
step (and the stop) passed its threshold, and what the assembly makes of
the tokens: the check digit holds (True) or not (False), the set pattern
of the left half names no first digit (badparity), or the tokens are no
EAN-13 number (None), and whether the strip read from its other end (each
row reversed, as the client confirms an EAN/UPC text) passes with the same
tokens (agrees) or not (differs). If the model had learnt to emit a check
digit that fits the digits before it, wrong numbers would pass the check
more often than one in ten.

Run: /usr/bin/python3 oned_wrong_numbers.py CHECKPOINT SHARD_DIR
"""
import argparse
import glob
import os

import numpy as np
import torch
import torch.nn.functional as F

import oned_model as M
import oned_reject as R
import oned_train as T

EAN13, UPCA = T.M_FORMATS.index("ean13"), T.M_FORMATS.index("upca")
FIRST_DIGIT = {"LLLLLL": 0, "LLGLGG": 1, "LLGGLG": 2, "LLGGGL": 3, "LGLLGG": 4, "LGGLLG": 5,
               "LGGGLL": 6, "LGLGLG": 7, "LGLGGL": 8, "LGGLGL": 9}


def check_holds(seq):
    """True/False for an EAN-13 number's check, "badparity", or None."""
    if len(seq) != 12:
        return None
    if all(21 <= t <= 30 for t in seq[:6]):
        seq = seq[::-1]
    left, right = seq[:6], seq[6:]
    if not all(1 <= t <= 20 for t in left) or not all(21 <= t <= 30 for t in right):
        return None
    sets = "".join("L" if t <= 10 else "G" for t in left)
    if sets not in FIRST_DIGIT:
        return "badparity"
    digits = [FIRST_DIGIT[sets]] + [(t - 1) % 10 for t in left] + [t - 21 for t in right]
    return sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits)) % 10 == 0


def greedy(tok, feats, thr):
    """Each strip's tokens and whether every step and the stop passed."""
    n = len(feats)
    windows = torch.tensor([M.initial_window()] * n, dtype=torch.long)
    tokens, passed_all = [[] for _ in range(n)], [True] * n
    stopped = [False] * n
    active = torch.arange(n)
    with torch.no_grad():
        for _ in range(R.MAX_TOKENS):
            if len(active) == 0:
                break
            read, query, _ = tok.read(feats, active, windows[active])
            logits, _, _ = tok.after_read(read, query)
            prob, chosen = F.softmax(logits, 1).max(1)
            passed = prob >= thr[chosen]
            for i, a in enumerate(active.tolist()):
                c = chosen[i].item()
                passed_all[a] &= bool(passed[i]) and c != R.PAD
                if c == R.STOP:
                    stopped[a] = True
                elif c != R.PAD:
                    tokens[a].append(c)
            going = passed & (chosen != R.STOP) & (chosen != R.PAD)
            windows[active] = torch.cat([windows[active, 1:], chosen[:, None]], 1)
            active = active[going]
    return tokens, [p and s for p, s in zip(passed_all, stopped)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("shards")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    _, ext, tok = R.load_models(args.checkpoint)
    thr = R.thresholds()
    counts = {}
    for path in sorted(glob.glob(os.path.join(args.shards, "shard_*.npz"))):
        shard = T.load_shard(path)
        shard = R.subset(shard, np.isin(shard["formats"], [EAN13, UPCA]))
        tokens, accepted = greedy(tok, R.strip_features(ext, shard), thr)
        mirrored = dict(shard, pixels=np.ascontiguousarray(shard["pixels"][:, :, ::-1]))
        other, other_accepted = greedy(tok, R.strip_features(ext, mirrored), thr)
        for i, seq in enumerate(tokens):
            truth = shard["tokens"][i][: shard["lengths"][i]].tolist()
            agrees = other_accepted[i] and other[i][::-1] == seq
            key = ("right" if seq == truth else "wrong",
                   "passed" if accepted[i] else "declined", "check=%s" % check_holds(seq),
                   "other end " + ("agrees" if agrees else "differs"))
            counts[key] = counts.get(key, 0) + 1
    for key in sorted(counts):
        print(counts[key], *key)


if __name__ == "__main__":
    main()
