"""Teaches the token model to decline the steps it tends to get wrong.

The client accepts a token whose probability reaches a fixed threshold
(0.25 for EAN/UPC and Code 128 tokens, 0.5 for the others, 0.85 for the
stop token). A model trained for accuracy alone passes those thresholds at
many of its mistakes, and an EAN/UPC text only has a mod-10 digit (ITF and
Code 39 none) to catch a wrong token, so it returns wrong numbers. The pad
token (241) is never a valid output: emitted first it ends the loop without
a result, and anywhere later it makes every assembly fail, so the model may
put probability there to decline.

This tool fine-tunes the hidden layer and the heads (everything after the
attention read) on fresh strips with teacher forcing: cross-entropy keeps the
tokens and the direction, and a selective term pushes the probability of
the arg-max under its threshold wherever the arg-max is wrong (weighted by
how likely the symbology's check is to miss it) and over it wherever it is
right. The earlier layers and the attention stay fixed, so their outputs
are computed once.

With --negatives, strips that hold no whole symbol (oned_strips.py
--negatives: a symbol cut short by its box, an add-on or a second symbol
beside it, textures) are run through the client's token loop, and a further
term pushes each such strip's most declinable step under its threshold: the
loop ends without a text as soon as one step is below it, so the model is
free to choose where it declines. The loop's path is run again every
--refresh steps, as the fine-tuned heads change the tokens it takes.
With --texts-only, only the strips whose loop ends in a text (the stop
passes, and Code 128 or Code 93 tokens pass their check characters) are
declined: the others return nothing already, and a symbol cut short reads
right step by step until the cut, so its most declinable step is the first,
and declining it taught whole symbols' first steps to decline too.

--teacher-weight adds a term keeping the starting (quantisation-aware)
weights' distribution, frozen, on the steps whose arg-max they have right:
the decline's gradients move the shared hidden layer, and on blurred,
curved halves whose tokens are near ties that turned right digits into
other ones. Most of that came from the selective term itself: lowering a
wrong arg-max's own logit hands a near tie (an L-set digit and its G-set
twin) to the other token, which then passes the threshold instead of
declining; --decline-by-pad lets only the pad token's logit carry that
term.

--decline names symbologies to decline as a whole (Code 39 and ITF, which
have no check character to catch a wrong text): their strips teach the
first step the pad token.

Run: /usr/bin/python3 oned_reject.py --checkpoint models/oned_checkpoint.pt \\
        --data /work/data/oned/calib --out /work/data/oned/reject.pt
then export the result with oned_export.py and measure it with the bench.
"""
import argparse
import glob
import os

import numpy as np
import torch
import torch.nn.functional as F

import oned_checks as C
import oned_model as M
import oned_train as T

STOP = 240
PAD = 241
MAX_TOKENS = 40  # the client's longest token loop

# What a wrong token costs, by symbology: Code 128 and Code 93 texts carry
# check characters that catch almost every wrong token, EAN/UPC only a
# mod-10 digit, ITF and Code 39 none.
MISTAKE_COST = {"code128": 0.1, "code93": 0.1, "ean13": 1.0, "upca": 1.0, "ean8": 2.0,
                "upce": 3.0, "itf": 10.0, "code39": 10.0}


def thresholds():
    thr = torch.full((M.VOCAB,), 0.5)
    thr[1:138] = 0.25
    thr[STOP] = 0.85
    return thr


def load_models(path):
    st = torch.load(path)
    ext, tok = M.extractor_for(st["extractor"]), M.token_model_for(st["token_model"])
    M.load_extractor(ext, st["extractor"])
    tok.load_state_dict(st["token_model"], strict=False)
    ext.eval()
    tok.eval()
    M.RANGES.clear()
    M.RANGES.update(st["ranges"])
    M.FakeQuant.enabled = True
    return st, ext, tok


def read_steps(ext, tok, shard, batch=64):
    """Teacher-forced steps of every strip: the hidden layer's inputs, the
    right token, the strip's direction and what a mistake there costs."""
    parts = {"read": [], "query": [], "target": [], "direction": [], "cost": []}
    n = len(shard["lengths"])
    with torch.no_grad():
        for s in range(0, n, batch):
            b = {k: v[s:s + batch] for k, v in shard.items()}
            feats = ext(torch.from_numpy(b["pixels"].astype(np.float32)))
            windows, targets, owners, dirs = T.rows_of(b)[:4]
            read, query, _ = tok.read(feats, owners, windows)
            parts["read"].append(read)
            parts["query"].append(query)
            parts["target"].append(targets)
            parts["direction"].append(dirs)
            costs = torch.tensor([MISTAKE_COST[T.M_FORMATS[f]] for f in b["formats"]])
            parts["cost"].append(costs[owners])
    return {k: torch.cat(v) for k, v in parts.items()}


def selective_loss(tok, data, thr, wrong_weight, margin, teacher_weight=0.0,
                   decline_by_pad=False):
    logits, direction, _ = tok.after_read(data["read"], data["query"])
    logp = F.log_softmax(logits, 1)
    chosen = logits.argmax(1)
    right = chosen == data["target"]
    logp_chosen = logp.gather(1, chosen[:, None])[:, 0]
    log_thr = torch.log(thr[chosen])
    keep = F.softplus(4.0 * (log_thr + margin - logp_chosen))
    logp_declined = logp_chosen
    if decline_by_pad:
        # A wrong arg-max is pushed under its threshold by the pad token's
        # logit alone: lowering the arg-max's own logit hands a near tie
        # (an L- or G-set digit on a blurred bar) to its twin, which then
        # passes the threshold in its place instead of declining.
        held = torch.cat([logits[:, :PAD].detach(), logits[:, PAD:]], 1)
        logp_declined = F.log_softmax(held, 1).gather(1, chosen[:, None])[:, 0]
    decline = wrong_weight * data["cost"] * F.softplus(4.0 * (logp_declined - log_thr + margin))
    selective = torch.where(right, keep, decline).mean()
    loss = (F.nll_loss(logp, data["target"]) + 0.3 * F.cross_entropy(direction, data["direction"])
            + selective)
    if teacher_weight > 0:
        # Where the starting weights read the step right, keep their whole
        # distribution: the steps the decline does not concern then keep
        # the choices (and the margins between near tokens) the quantisation-
        # aware training found, instead of drifting with the decline's
        # gradients through the shared hidden layer.
        mine = data["teacher_right"]
        if mine.any():
            teacher = data["teacher"][mine].float()
            kl = (teacher.exp() * (teacher - logp[mine])).sum(1)
            loss = loss + teacher_weight * kl.sum() / len(logp)
    accepted = logp_chosen >= log_thr
    costly = ~right & (data["cost"] >= 1.0)
    return loss, float(accepted[right].float().mean()), float(accepted[costly].float().mean())


def declined_steps(ext, tok, shard):
    """read_steps of the add-on strips, each cut at the step that should
    decline (the stop step, or the first in a reversed strip) and that
    step's target made the pad token."""
    data = read_steps(ext, tok, shard)
    keep, row = [], 0
    for length, rev in zip(shard["lengths"], shard["reversed"]):
        rows = length + 1
        last = row if rev else row + rows - 1
        keep.extend(range(row, last + 1))
        data["target"][last] = PAD
        row += rows
    return {k: v[keep] for k, v in data.items()}


def first_steps_declined(ext, tok, shard):
    """read_steps of strips whose symbology is declined as a whole: only
    each strip's first step, its target made the pad token, which ends the
    client's loop before any token of the symbol is taken."""
    data = read_steps(ext, tok, shard)
    first = np.concatenate([[0], np.cumsum(shard["lengths"].astype(np.int64) + 1)[:-1]])
    data["target"][torch.from_numpy(first)] = PAD
    return {k: v[torch.from_numpy(first)] for k, v in data.items()}


def subset(shard, mask):
    return {k: v[mask] for k, v in shard.items()}


def strip_features(ext, shard, batch=64):
    feats = []
    with torch.no_grad():
        for s in range(0, len(shard["lengths"]), batch):
            feats.append(ext(torch.from_numpy(shard["pixels"][s:s + batch].astype(np.float32))))
    return torch.cat(feats)


def loop_steps(tok, feats, thr):
    """The steps the client's token loop runs on each strip: the hidden
    layer's inputs and the strip of each step. The loop goes on while the
    arg-max passes its threshold and is neither the stop nor the pad token.
    `text` marks the strips whose loop ends in a text: the stop passes and
    the tokens do not fail a Code 128 or Code 93 check."""
    n = len(feats)
    windows = torch.tensor([M.initial_window()] * n, dtype=torch.long)
    active = torch.arange(n)
    reads, queries, owners, numbers = [], [], [], []
    tokens, stopped = [[] for _ in range(n)], torch.zeros(n, dtype=torch.bool)
    with torch.no_grad():
        for number in range(MAX_TOKENS):
            if len(active) == 0:
                break
            read, query, _ = tok.read(feats, active, windows[active])
            reads.append(read)
            queries.append(query)
            owners.append(active)
            numbers.append(torch.full_like(active, number))
            logits, _, _ = tok.after_read(read, query)
            prob, chosen = F.softmax(logits, 1).max(1)
            passes = prob >= thr[chosen]
            going = passes & (chosen != STOP) & (chosen != PAD)
            stopped[active[passes & (chosen == STOP)]] = True
            for strip, token in zip(active[going].tolist(), chosen[going].tolist()):
                tokens[strip].append(token)
            windows[active] = torch.cat([windows[active, 1:], chosen[:, None]], 1)
            active = active[going]
    text = torch.tensor([bool(s) and not C.fails_checks(t) for s, t in zip(stopped, tokens)])
    return {"read": torch.cat(reads), "query": torch.cat(queries), "owner": torch.cat(owners),
            "number": torch.cat(numbers), "text": text}


def decline_loss(tok, steps, strips, thr, margin, temperature=0.05):
    """Pushes the most declinable step of each strip under its threshold:
    per step, how far the best token other than pad is over its own
    threshold (in log probability), and a soft minimum over the strip's
    steps (a low temperature: the soft minimum lies under the hard one by up
    to temperature x log(steps), and the stop token's own margin is only
    log(1 / 0.85)). Returns the loss and the share of strips whose every
    step passes."""
    pick = torch.isin(steps["owner"], strips)
    logits, _, _ = tok.after_read(steps["read"][pick], steps["query"][pick])
    over = (F.log_softmax(logits, 1) - torch.log(thr))[:, :PAD].max(1).values
    owner = torch.searchsorted(strips, steps["owner"][pick])
    # Steps a strip's loop did not reach weigh nothing in the soft minimum.
    table = torch.full((len(strips), MAX_TOKENS), -1e4)
    table = table.index_put((owner, steps["number"][pick]), -over / temperature)
    softmin = -temperature * torch.logsumexp(table, 1)
    loss = F.softplus(4.0 * (softmin + margin)).mean()
    hardmin = -temperature * table.max(1).values
    return loss, float((hardmin >= 0).float().mean())


def teacher_outputs(tok, data, batch=65536):
    """The starting weights' log probabilities at every step (half
    precision: they only anchor the fine-tune) and whether their arg-max is
    the step's right token (never on a step taught to decline)."""
    parts = []
    with torch.no_grad():
        for s in range(0, len(data["target"]), batch):
            logits, _, _ = tok.after_read(data["read"][s:s + batch], data["query"][s:s + batch])
            parts.append(F.log_softmax(logits, 1).half())
    teacher = torch.cat(parts)
    right = (teacher.argmax(1) == data["target"]) & (data["target"] != PAD)
    return teacher, right


def fine_tune(tok, data, wrong_weight, margin, steps, batch, lr, negatives=None,
              negative_weight=1.0, negative_batch=512, refresh=100, texts_only=False,
              teacher_weight=0.0, decline_by_pad=False):
    thr = thresholds()
    if teacher_weight > 0:
        data = dict(data)
        data["teacher"], data["teacher_right"] = teacher_outputs(tok, data)
        print("steps the starting weights read right %.3f"
              % float(data["teacher_right"].float().mean()), flush=True)
    params = [tok.hidden_read.weight, tok.hidden_read.bias, tok.hidden_query.weight,
              tok.logits.weight, tok.logits.bias, tok.direction.weight, tok.direction.bias]
    for p in tok.parameters():
        p.requires_grad_(False)
    for p in params:
        p.requires_grad_(True)
    opt = torch.optim.Adam(params, lr=lr)
    n = len(data["target"])
    gen = torch.Generator().manual_seed(0)
    passed_negatives = 0.0
    for i in range(steps):
        idx = torch.randint(0, n, (batch,), generator=gen)
        loss, kept, passed = selective_loss(tok, {k: v[idx] for k, v in data.items()}, thr,
                                            wrong_weight, margin, teacher_weight,
                                            decline_by_pad)
        if negatives is not None:
            if i % refresh == 0:
                path = loop_steps(tok, negatives, thr)
                # Only the strips whose loop ends in a text need declining;
                # the others already return none, and pushing their first
                # step down teaches whole symbols' first steps to decline.
                pool = (torch.nonzero(path["text"])[:, 0] if texts_only
                        else torch.arange(len(negatives)))
            pick = torch.randperm(len(pool), generator=gen)[:negative_batch]
            strips = pool[pick].sort().values
            if len(strips):
                extra, passed_negatives = decline_loss(tok, path, strips, thr, margin)
                # Each strip weighs what it weighs among all the negatives:
                # a few strips left to decline must not take the whole term.
                share = len(pool) / len(negatives)
                loss = loss + negative_weight * share * extra
            if texts_only:
                passed_negatives = float(path["text"].float().mean())
        opt.zero_grad()
        loss.backward()
        opt.step()
        if i % 100 == 0 or i == steps - 1:
            print("step %4d loss %.4f  right steps kept %.3f  costly mistakes passed %.4f"
                  "  negatives passed %.3f" % (i, float(loss), kept, passed, passed_negatives),
                  flush=True)


def output_ranges(tok, data):
    """The ranges of the fine-tuned layers' linear outputs."""
    calib = {}
    M.FakeQuant.enabled = False
    with torch.no_grad():
        tok.after_read(data["read"], data["query"], calib)
    M.FakeQuant.enabled = True
    return calib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--data", required=True, help="directory of fresh strip shards")
    ap.add_argument("--out", required=True)
    ap.add_argument("--wrong-weight", type=float, default=4.0)
    ap.add_argument("--margin", type=float, default=0.3)
    ap.add_argument("--steps", type=int, default=2000)
    ap.add_argument("--batch", type=int, default=8192)
    ap.add_argument("--lr", type=float, default=3e-4)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--negatives", help="directory of strip shards to decline "
                    "(oned_strips.py --negatives)")
    ap.add_argument("--negative-weight", type=float, default=1.0)
    ap.add_argument("--skip-negatives", default="", metavar="SYMBOLOGY[,SYMBOLOGY]",
                    help="leave the strips of these symbologies out of the negatives that the "
                         "token loop declines (cut short or beside another symbol): their "
                         "check characters already fail such a read")
    ap.add_argument("--texts-only", action="store_true",
                    help="decline only the negatives whose token loop ends in a text (the stop "
                         "passes and no Code 128 or Code 93 check fails), rerun every --refresh "
                         "steps")
    ap.add_argument("--negative-batch", type=int, default=512, help="negative strips a step")
    ap.add_argument("--teacher-weight", type=float, default=0.0,
                    help="weight of a term keeping the starting weights' distribution on the "
                         "steps they read right (their arg-max the right token)")
    ap.add_argument("--decline-by-pad", action="store_true",
                    help="push a wrong arg-max under its threshold through the pad token's "
                         "logit only, so that it declines instead of handing the step to the "
                         "next token")
    ap.add_argument("--refresh", type=int, default=100,
                    help="steps between two runs of the token loop over the negatives")
    ap.add_argument("--cost", action="append", default=[], metavar="SYMBOLOGY=COST",
                    help="a wrong token's cost for one symbology, in place of MISTAKE_COST's")
    ap.add_argument("--decline", default="", metavar="SYMBOLOGY[,SYMBOLOGY]",
                    help="symbologies to decline as a whole (their strips are taught the pad "
                         "token at the first step): those without a check character, whose "
                         "wrong texts nothing catches")
    args = ap.parse_args()
    for name in filter(None, args.decline.split(",")):
        if name not in MISTAKE_COST:
            ap.error("unknown symbology %r in --decline" % name)
    for item in args.cost:
        name, _, value = item.partition("=")
        if name not in MISTAKE_COST:
            ap.error("unknown symbology %r in --cost" % name)
        MISTAKE_COST[name] = float(value)
    torch.set_num_threads(args.threads)
    declined_formats = [T.M_FORMATS.index(name) for name in args.decline.split(",") if name]
    st, ext, tok = load_models(args.checkpoint)
    parts = []
    for path in sorted(glob.glob(os.path.join(args.data, "shard_*.npz"))):
        shard = T.load_shard(path)
        out = np.isin(shard["formats"], declined_formats)
        parts.append(read_steps(ext, tok, subset(shard, ~out)))
        if out.any():
            parts.append(first_steps_declined(ext, tok, subset(shard, out)))
        print("read", path, flush=True)
    data = {k: torch.cat([p[k] for p in parts]) for k in parts[0]}
    print("steps", len(data["target"]))
    negatives = None
    if args.negatives:
        shards = [T.load_shard(path) for path in
                  sorted(glob.glob(os.path.join(args.negatives, "shard_*.npz")))]
        skipped = [T.M_FORMATS.index(name) for name in args.skip_negatives.split(",") if name]
        negatives = torch.cat([
            strip_features(ext, subset(s, (s["lengths"] == 0) & ~np.isin(s["formats"], skipped)))
            for s in shards])
        declined = [declined_steps(ext, tok, subset(s, s["lengths"] > 0)) for s in shards]
        data = {k: torch.cat([data[k]] + [d[k] for d in declined]) for k in data}
        print("negative strips", len(negatives), "add-on steps",
              sum(len(d["target"]) for d in declined), flush=True)
    fine_tune(tok, data, args.wrong_weight, args.margin, args.steps, args.batch, args.lr,
              negatives, args.negative_weight, args.negative_batch, args.refresh, args.texts_only,
              args.teacher_weight, args.decline_by_pad)
    ranges = dict(st["ranges"])
    ranges.update(output_ranges(tok, data))
    token_model = {k: v.detach().clone() for k, v in tok.state_dict().items()}
    torch.save(dict(st, token_model=token_model, ranges=ranges), args.out)
    print("wrote", args.out, "ranges", ranges["logits"], ranges["direction"])


if __name__ == "__main__":
    main()
