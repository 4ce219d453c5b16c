"""Where a 1-D decoder checkpoint loses its tokens, teacher forced on one
shard of strips: how well the extractor tells the token under each position
(the training-only position classifier), how often the attention's strongest
position lies inside the right token, and the token accuracy by step, by
symbology and (for shards that record them) by blur and slant of the strip.

If the position classifier is poor where the attention finds the token, the
extractor is the limit; if the attention misses, the look-up is; if the
accuracy falls only with blur or slant, the data is. The position classifier
is also read with a pointer that knows where every token lies (its scores
averaged over the positions the token covers): if that read whole sequences
far better than the token model, the look-up would be what to improve.

Per symbology it also sorts the steps by what makes long symbols hard for a
look-up that sees only the window of the 9 previous tokens: whether the
start token is still in the window, whether the window's last tokens occur
twice in the symbol (so their content alone does not say where the next
token lies), how many strip pixels the token spans, and where in the symbol
it lies (the first two, the middle, the last two, the stop).

Run: /usr/bin/python3 oned_diagnose.py --checkpoint models/oned_checkpoint.pt \\
        --shard /work/data/oned/heldout/shard_00000.npz [--count 512]
"""
import argparse

import numpy as np
import torch

import oned_model as M
import oned_train as T


def by_bins(name, values, edges, token_acc, seq_ok):
    for lo, hi in zip(edges, edges[1:]):
        sel = (values >= lo) & (values < hi)
        if sel.any():
            print("%-12s [%5.2f, %5.2f) strips %4d  tokens %.3f  sequences %.3f" % (
                name, lo, hi, sel.sum(), token_acc[sel].mean(), seq_ok[sel].mean()))


def _repeated(seq, s, k=2):
    """Whether the k tokens before step s (fewer near the start) also occur
    together earlier in the symbol, followed by another token."""
    if s < 1:
        return False
    ctx = tuple(seq[max(0, s - k):s])
    return any(tuple(seq[j:j + len(ctx)]) == ctx for j in range(0, s - len(ctx)))


def long_symbols(batch, right, hit, own, step):
    n = len(batch["lengths"])
    rows = []  # (format, sees start, repeated context, width, place) per row
    for i in range(n):
        count = int(batch["lengths"][i])
        seq = batch["tokens"][i][:count].tolist()
        spans = batch["spans"][i]
        for s in range(count + 1):
            width = float(spans[s, 1] - spans[s, 0]) if s < count else -1.0
            place = "stop" if s == count else ("first" if s < 2 else (
                "last" if s >= count - 2 else "middle"))
            rows.append((int(batch["formats"][i]), s <= M.WINDOW - 1, _repeated(seq, s), width,
                         place))
    fmt = np.array([r[0] for r in rows])
    sees_start = np.array([r[1] for r in rows])
    repeated = np.array([r[2] for r in rows])
    width = np.array([r[3] for r in rows])
    place = np.array([r[4] for r in rows])
    assert len(rows) == len(right)

    def share(sel):
        return "%4d %.3f/%.3f" % (sel.sum(), right[sel].mean(), hit[sel].mean()) \
            if sel.any() else "   -           "

    print("tokens right per symbology and step (teacher forced; the start token leaves "
          "the window at step %d)" % M.WINDOW)
    print("%-8s " % "" + " ".join("%5d" % s for s in range(step.max() + 1)))
    for f, name in enumerate(T.M_FORMATS):
        sel = fmt == f
        if sel.any():
            print("%-8s " % name + " ".join(
                "%5.3f" % right[sel & (step == s)].mean() if (sel & (step == s)).any()
                else "    -" for s in range(step.max() + 1)))
    print("tokens right where the attention hits / misses its token")
    for f, name in enumerate(T.M_FORMATS):
        sel = fmt == f
        if sel.any():
            print("%-8s %.3f / %.3f" % (name, right[sel & hit].mean(), right[sel & ~hit].mean()))

    print("tokens right/attention-hit per symbology: start in the window or not; "
          "window's last two tokens repeated earlier or not")
    print("%-8s %-16s %-16s %-16s %-16s" % ("", "start seen", "start gone", "unique context",
                                            "repeated"))
    for f, name in enumerate(T.M_FORMATS):
        sel = fmt == f
        if sel.any():
            print("%-8s %s %s %s %s" % (name, share(sel & sees_start), share(sel & ~sees_start),
                                        share(sel & ~repeated), share(sel & repeated)))
    print("tokens right/attention-hit by token width in strip pixels, and by place")
    edges = [0, 16, 24, 32, 48, 1e9]
    print("%-8s " % "" + " ".join("%-16s" % ("[%d,%s)" % (lo, int(hi) if hi < 1e8 else "inf"))
                                   for lo, hi in zip(edges, edges[1:])) +
          " " + " ".join("%-16s" % p for p in ("first", "middle", "last", "stop")))
    for f, name in enumerate(T.M_FORMATS):
        sel = fmt == f
        if sel.any():
            cells = [share(sel & (width >= lo) & (width < hi)) for lo, hi in zip(edges, edges[1:])]
            cells += [share(sel & (place == p)) for p in ("first", "middle", "last", "stop")]
            print("%-8s " % name + " ".join(cells))
    print("sequence length by symbology (tokens before the stop): mean, max")
    for f, name in enumerate(T.M_FORMATS):
        sel = batch["formats"] == f
        if sel.any():
            lens = batch["lengths"][sel]
            print("%-8s %.1f %d" % (name, lens.mean(), lens.max()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--shard", required=True)
    ap.add_argument("--count", type=int, default=512)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)

    ck = torch.load(args.checkpoint)
    ext, tok = M.extractor_for(ck["extractor"]), M.token_model_for(ck["token_model"])
    M.load_extractor(ext, ck["extractor"])
    tok.load_state_dict(ck["token_model"], strict=False)
    ext.eval()
    tok.eval()
    with np.load(args.shard) as z:
        data = {k: z[k][:args.count] for k in z.files}
    batch = {k: data[k] for k in ("pixels", "tokens", "lengths", "reversed", "formats", "spans")}
    n = len(batch["lengths"])
    with torch.no_grad():
        (logits, _, targets, owners, _, scores, attention, pos_scores,
         pos_classes) = T.forward(ext, tok, batch)

    guess = pos_scores.argmax(-1)
    on_token = pos_classes != M.VOCAB
    print("position classifier: %.3f of positions under a token, %.3f of the others" % (
        float((guess[on_token] == pos_classes[on_token]).float().mean()),
        float((guess[~on_token] == M.VOCAB).float().mean())))

    labels = [M.position_labels(batch["spans"][i], int(batch["lengths"][i]) + 1)
              for i in range(n)]
    pointer_ok = np.ones(n, bool)
    pointer_tokens = []
    for i in range(n):
        for j, t in enumerate(batch["tokens"][i][:batch["lengths"][i]]):
            under = (labels[i] == j).nonzero().flatten()
            ok = len(under) > 0 and int(pos_scores[i, under].mean(0).argmax()) == int(t)
            pointer_tokens.append((batch["formats"][i], ok))
            pointer_ok[i] &= ok
    print("position classifier with a knowing pointer: tokens %.3f, sequences %.3f" % (
        np.mean([ok for _, ok in pointer_tokens]), pointer_ok.mean()))

    right = (logits.argmax(1) == targets).numpy()
    hit = (attention.gather(1, scores.argmax(1, keepdim=True)).squeeze(1) > 0.3).numpy()
    own = owners.numpy()
    step = np.concatenate([np.arange((own == i).sum()) for i in range(n)])
    print("step  rows  tokens  attention-hit  tokens-when-hit")
    for s in range(0, step.max() + 1):
        sel = step == s
        print("%4d %5d  %.3f   %.3f          %.3f" % (
            s, sel.sum(), right[sel].mean(), hit[sel].mean(), right[sel & hit].mean()))

    token_acc = np.array([right[own == i].mean() for i in range(n)])
    seq_ok = np.array([right[own == i].all() for i in range(n)])
    formats = batch["formats"]
    for f, name in enumerate(T.M_FORMATS):
        sel_rows = formats[own] == f
        sel = formats == f
        if sel.any():
            print("%-8s strips %4d  tokens %.3f  attention-hit %.3f  sequences %.3f"
                  "  knowing pointer %.3f" % (
                      name, sel.sum(), right[sel_rows].mean(), hit[sel_rows].mean(),
                      seq_ok[sel].mean(), pointer_ok[sel].mean()))
    long_symbols(batch, right, hit, own, step)
    if "blur" in data:
        by_bins("blur/module", data["blur"], [0, 1e-6, 0.2, 0.4, 0.6, 99], token_acc, seq_ok)
        by_bins("slant px", data["slant"], [0, 4, 8, 16, 32, 999], token_acc, seq_ok)


if __name__ == "__main__":
    main()
