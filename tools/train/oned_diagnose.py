"""Where a 1-D decoder checkpoint loses its tokens, teacher forced on one
shard of strips: how well the extractor tells the token under each position
(the training-only position classifier), how often the attention's strongest
position lies inside the right token, and the token accuracy by step, by
symbology and (for shards that record them) by blur and slant of the strip.

If the position classifier is poor where the attention finds the token, the
extractor is the limit; if the attention misses, the look-up is; if the
accuracy falls only with blur or slant, the data is. The strips are also
sorted by their pixels a module (Code 128, Code 93 and EAN/UPC, whose
characters have a fixed number of modules): the strip is 704 pixels
whatever the symbol's length, so a long symbol has few pixels a module. The position classifier
is also read with a pointer that knows where every token lies (its scores
averaged over the positions the token covers): if that read whole sequences
far better than the token model, the look-up would be what to improve.

Per symbology it also sorts the steps by what makes long symbols hard for a
look-up that sees only the window of the 9 previous tokens: whether the
start token is still in the window, whether the window's last tokens occur
twice in the symbol (so their content alone does not say where the next
token lies), how many strip pixels the token spans, and where in the symbol
it lies (the first two, the middle, the last two, the stop), and counts
its steps from both ends. The token loop run free (greedy, as the client
runs it) then says where each misread strip's first wrong token lies and
whether it repeats the token before (a token read twice), is the token
after (one dropped) or another (misread). With --peer the packaged zxing-cpp
reader, a black box, reads the same strips: if it reads the long symbols as
often as the short ones, the strips hold what a reader needs.

Run: /usr/bin/python3 oned_diagnose.py --checkpoint models/oned_checkpoint.pt \\
        --shard /work/data/oned/heldout/shard_00000.npz [--shard ...] [--count 512] [--peer]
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

    def per_step(title, steps):
        print(title)
        print("%-8s " % "" + " ".join("%5d" % s for s in range(steps.max() + 1)))
        for f, name in enumerate(T.M_FORMATS):
            sel = fmt == f
            if sel.any():
                print("%-8s " % name + " ".join(
                    "%5.3f" % right[sel & (steps == s)].mean() if (sel & (steps == s)).any()
                    else "    -" for s in range(steps.max() + 1)))

    per_step("tokens right per symbology and step (teacher forced; the start token leaves "
             "the window at step %d)" % M.WINDOW, step)
    from_end = np.concatenate([
        np.concatenate([np.arange(int(c) - 1, -1, -1), [-1]]) for c in batch["lengths"]])
    per_step("tokens right per symbology and step counted from the last token before the stop",
             from_end)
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


# Modules a character takes where that is fixed (the Code 128 stop's 13
# make no difference to the median).
MODULES_PER_TOKEN = {"code128": 11, "code93": 9, "ean13": 7, "upca": 7, "ean8": 7, "upce": 7}
MODULE_EDGES = [0, 3.5, 4.5, 6, 8, 1e9]
LENGTH_BINS = [(1, 8), (9, 11), (12, 40)]


def by_format_and_length(batch):
    """The strips of each symbology and length bin that has any: (name, lo,
    hi, indices)."""
    for f, name in enumerate(T.M_FORMATS):
        for lo, hi in LENGTH_BINS:
            sel = np.nonzero((batch["formats"] == f) & (batch["lengths"] >= lo) &
                             (batch["lengths"] <= hi))[0]
            if len(sel):
                yield name, lo, hi, sel


def module_pixels(batch):
    """Strip pixels a module of each strip (NaN where the symbology's
    characters have no fixed width): the median token width over the
    modules a character takes."""
    out = np.full(len(batch["lengths"]), np.nan)
    for i, count in enumerate(batch["lengths"]):
        modules = MODULES_PER_TOKEN.get(T.M_FORMATS[batch["formats"][i]])
        if modules and count:
            spans = batch["spans"][i][:count]
            out[i] = np.median(spans[:, 1] - spans[:, 0]) / modules
    return out


def by_module_size(batch, right, own, pointer):
    """Teacher-forced tokens and sequences, and the knowing pointer's tokens,
    by the strip's pixels a module."""
    mod = module_pixels(batch)
    print("by strip pixels a module: strips, mean tokens, tokens / sequences teacher forced, "
          "knowing pointer tokens")
    for f, name in enumerate(T.M_FORMATS):
        for lo, hi in zip(MODULE_EDGES, MODULE_EDGES[1:]):
            sel = np.nonzero((batch["formats"] == f) & (mod >= lo) & (mod < hi))[0]
            if not len(sel):
                continue
            rows = np.isin(own, sel)
            print("%-8s [%4.1f, %4s) %4d  %4.1f  %.3f / %.3f  %.3f" % (
                name, lo, "inf" if hi > 1e8 else "%.1f" % hi, len(sel),
                batch["lengths"][sel].mean(), right[rows].mean(),
                np.mean([right[own == i].all() for i in sel]),
                np.mean(np.concatenate([pointer[i] for i in sel]))))


def free_running(ext, tok, batch):
    """The tokens the greedy loop emits for each strip, up to its stop or
    pad (every strip's steps run as one batch per step)."""
    n = len(batch["lengths"])
    with torch.no_grad():
        feats = torch.cat([ext(torch.from_numpy(batch["pixels"][s:s + 64].astype(np.float32)))
                           for s in range(0, n, 64)])
        history = [M.initial_window() for _ in range(n)]
        out = [[] for _ in range(n)]
        active = np.ones(n, bool)
        for _ in range(batch["tokens"].shape[1] + 1):
            idx = np.nonzero(active)[0]
            if not len(idx):
                break
            windows = torch.tensor([history[i][-M.WINDOW:] for i in idx])
            emitted = tok(feats, torch.from_numpy(idx), windows)[0].argmax(1).tolist()
            for i, t in zip(idx, emitted):
                history[i].append(t)
                if t in (T.PAD, 240):
                    active[i] = False
                else:
                    out[i].append(t)
    return out


def first_errors(batch, emitted):
    """Per symbology and length: the misread strips' first wrong token, by
    place and by kind."""
    print("free running, misread strips by where the first wrong token lies and what it is")
    print("%-8s %-7s %6s %7s  %-6s %-6s %-6s  %-8s %-8s %-8s %-6s" % (
        "", "tokens", "strips", "misread", "first", "middle", "last", "repeated", "dropped",
        "misread", "early"))
    for name, lo, hi, sel in by_format_and_length(batch):
        place, kind = [], []
        for i in sel:
            truth = batch["tokens"][i][:batch["lengths"][i]].tolist()
            got = emitted[i]
            if got == truth:
                continue
            j = next((k for k in range(min(len(got), len(truth))) if got[k] != truth[k]),
                     min(len(got), len(truth)))
            count = len(truth)
            place.append("first" if j < 2 else ("last" if j >= count - 2 else "middle"))
            if j >= len(got):
                kind.append("early")  # the loop stopped before the symbol's end
            elif j > 0 and got[j] == truth[j - 1]:
                kind.append("repeated")
            elif j + 1 < count and got[j] == truth[j + 1]:
                kind.append("dropped")
            else:
                kind.append("misread")
        print("%-8s %2d-%-4d %6d %7d  %-6d %-6d %-6d  %-8d %-8d %-8d %-6d" % (
            name, lo, hi, len(sel), len(place), place.count("first"),
            place.count("middle"), place.count("last"), kind.count("repeated"),
            kind.count("dropped"), kind.count("misread"), kind.count("early")))


def peer_reads(batch):
    """The share of strips the packaged zxing-cpp reader reads (any text of
    the strip's symbology), per symbology and length."""
    import zxingcpp
    formats = {"code128": zxingcpp.BarcodeFormat.Code128, "code39": zxingcpp.BarcodeFormat.Code39,
               "code93": zxingcpp.BarcodeFormat.Code93, "itf": zxingcpp.BarcodeFormat.ITF,
               "ean13": zxingcpp.BarcodeFormat.EAN13, "upca": zxingcpp.BarcodeFormat.UPCA,
               "ean8": zxingcpp.BarcodeFormat.EAN8, "upce": zxingcpp.BarcodeFormat.UPCE}
    print("the packaged reader on the same strips (rows repeated above and below)")
    for name, lo, hi, sel in by_format_and_length(batch):
        read = sum(bool(zxingcpp.read_barcodes(
            np.ascontiguousarray(np.pad(batch["pixels"][i], ((8, 8), (0, 0)), mode="edge")),
            formats=formats[name])) for i in sel)
        print("%-8s %2d-%-4d strips %4d  read %.3f" % (name, lo, hi, len(sel), read / len(sel)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--shard", required=True, action="append",
                    help="a shard of strips (repeat to join several)")
    ap.add_argument("--count", type=int, default=512, help="strips taken from each shard")
    ap.add_argument("--peer", action="store_true",
                    help="also read the strips with the packaged zxing-cpp reader")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)

    ck = torch.load(args.checkpoint)
    ext, tok = M.extractor_for(ck["extractor"]), M.token_model_for(ck["token_model"])
    M.load_extractor(ext, ck["extractor"])
    tok.load_state_dict(ck["token_model"], strict=False)
    ext.eval()
    tok.eval()
    parts = []
    for path in args.shard:
        with np.load(path) as z:
            parts.append({k: z[k][:args.count] for k in z.files})
    data = {k: np.concatenate([p[k] for p in parts]) for k in parts[0]}
    batch = {k: data[k] for k in ("pixels", "tokens", "lengths", "reversed", "formats", "spans")}
    n = len(batch["lengths"])
    outs = []
    with torch.no_grad():
        for s in range(0, n, 64):
            outs.append(T.forward(ext, tok, {k: v[s:s + 64] for k, v in batch.items()}))
    logits, targets = torch.cat([o[0] for o in outs]), torch.cat([o[2] for o in outs])
    owners = torch.cat([o[3] + s for o, s in zip(outs, range(0, n, 64))])
    scores, attention = torch.cat([o[5] for o in outs]), torch.cat([o[6] for o in outs])
    pos_scores, pos_classes = torch.cat([o[7] for o in outs]), torch.cat([o[8] for o in outs])

    guess = pos_scores.argmax(-1)
    on_token = pos_classes != M.VOCAB
    print("position classifier: %.3f of positions under a token, %.3f of the others" % (
        float((guess[on_token] == pos_classes[on_token]).float().mean()),
        float((guess[~on_token] == M.VOCAB).float().mean())))

    labels = [M.position_labels(batch["spans"][i], int(batch["lengths"][i]) + 1)
              for i in range(n)]
    pointer_ok = np.ones(n, bool)
    pointer = []  # per strip, whether the knowing pointer reads each token
    for i in range(n):
        strip = []
        for j, t in enumerate(batch["tokens"][i][:batch["lengths"][i]]):
            under = (labels[i] == j).nonzero().flatten()
            strip.append(len(under) > 0 and int(pos_scores[i, under].mean(0).argmax()) == int(t))
        pointer.append(np.array(strip, bool))
        pointer_ok[i] = all(strip)
    print("position classifier with a knowing pointer: tokens %.3f, sequences %.3f" % (
        np.concatenate(pointer).mean(), pointer_ok.mean()))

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
    by_module_size(batch, right, own, pointer)
    first_errors(batch, free_running(ext, tok, batch))
    if args.peer:
        peer_reads(batch)
    if "blur" in data:
        by_bins("blur/module", data["blur"], [0, 1e-6, 0.2, 0.4, 0.6, 99], token_acc, seq_ok)
        by_bins("slant px", data["slant"], [0, 4, 8, 16, 32, 999], token_acc, seq_ok)


if __name__ == "__main__":
    main()
