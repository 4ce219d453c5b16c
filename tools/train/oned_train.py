"""Trains the neural 1-D decoder on the strip shards of tools/data/oned_strips.py.

Teacher forcing: every strip contributes one row per emitted token (its
window of the 9 previous tokens and the next token as target, the stop token
last) plus the direction of the strip on every row. Besides the token and
direction losses, the attention gate of every row learns where its token
starts (a logistic loss against the position, or the two positions, under
the left edge of the token's span in the strip). Resumable: the state is
saved to RUN/state.pt every --save-every steps and picked up on restart; the
model with the best held-out sequence accuracy is also written (weights
only) to --best. With --negatives, strips that hold no whole symbol join
every batch and are taught the pad token where the client should decline.

Run: /usr/bin/python3 oned_train.py --data /work/data/oned --run /work/data/oned/run
        [--init CHECKPOINT [--warmup N] [--cycle-start STEP]] [--batch-norm] [--qat] [--lr 5e-4] [--steps N]
"""
import argparse
import glob
import math
import os
import random
import time

import numpy as np
import torch
import torch.nn.functional as F

import oned_model as M

IGNORE = -100  # cross-entropy's ignore_index: labels of strips without tokens


def load_shard(path):
    with np.load(path) as d:
        return {k: d[k] for k in ("pixels", "tokens", "lengths", "reversed", "formats", "spans")}


class Shards:
    """Batches drawn from the shards that exist so far. `long_share` > 0
    draws symbols of WINDOW tokens or more (those whose late steps no longer
    see the start token) that many times as often again as the others."""

    def __init__(self, patterns, keep=24, seed=0, long_share=0.0):
        self.patterns = patterns
        self.keep = keep
        self.cache = {}
        self.rng = random.Random(seed)
        self.long_share = long_share

    def batch(self, size):
        paths = sorted(p for pattern in self.patterns for p in glob.glob(pattern) if ".tmp" not in p)
        if not paths:
            raise RuntimeError("no shards at " + " ".join(self.patterns))
        # Prefer shards not seen yet; keep a bounded cache.
        fresh = [p for p in paths if p not in self.cache]
        if fresh and (len(self.cache) < self.keep or self.rng.random() < 0.05):
            p = self.rng.choice(fresh)
            if len(self.cache) >= self.keep:
                del self.cache[self.rng.choice(list(self.cache))]
            self.cache[p] = load_shard(p)
        shard = self.cache[self.rng.choice(list(self.cache))]
        if self.long_share > 0:
            weights = 1.0 + self.long_share * (shard["lengths"] >= M.WINDOW)
            idx = np.array(self.rng.choices(range(len(weights)), weights=weights.tolist(), k=size))
        else:
            idx = np.array([self.rng.randrange(len(shard["lengths"])) for _ in range(size)])
        return {k: v[idx] for k, v in shard.items()}


PAD = 241  # never a valid output: the client declines where the model emits it


def declining_rows(seq, reversed_):
    """Windows and targets of a strip that holds no whole symbol. With
    tokens (an EAN/UPC symbol followed by its add-on) the strip is read up
    to where the add-on comes: the stop step, or the first step of a
    reversed strip, whose add-on lies before the first token; its target
    becomes the pad token, which ends the client's loop without a text.
    Without tokens the first step declines."""
    windows, targets = M.teacher_windows(seq)
    if not seq or reversed_:
        return windows[:1], [PAD]
    return windows, targets[:-1] + [PAD]


def rows_of(batch):
    """Teacher-forced rows of a batch: windows, targets, the strip of each
    row, directions, attention targets, the position classes of each strip
    and, per row, whether its strip's tokens and spans supervise the
    direction and the attention (not for strips without tokens, which
    batch["negative"] marks together with the add-on strips)."""
    windows, targets, owners, dirs, attention, classes, supervised = [], [], [], [], [], [], []
    negative = batch.get("negative")
    for i in range(len(batch["lengths"])):
        seq = batch["tokens"][i][: batch["lengths"][i]].tolist()
        w, t = M.teacher_windows(seq)
        at = M.position_labels(batch["spans"][i], len(t))
        classes.append(torch.where(at >= 0, torch.tensor(t)[at.clamp(min=0)],
                                   torch.full_like(at, M.VOCAB)))
        start = M.start_targets(batch["spans"][i], len(t))
        if negative is not None and negative[i]:
            w, t = declining_rows(seq, bool(batch["reversed"][i]))
            start = start[:len(t)]
            if not seq:
                classes[-1] = torch.full_like(at, IGNORE)
        windows.extend(w)
        targets.extend(t)
        owners.extend([i] * len(t))
        dirs.extend([int(batch["reversed"][i])] * len(t))
        attention.append(start)
        supervised.extend([bool(seq)] * len(t))
    return (torch.tensor(windows, dtype=torch.long), torch.tensor(targets, dtype=torch.long),
            torch.tensor(owners, dtype=torch.long), torch.tensor(dirs, dtype=torch.long),
            torch.cat(attention), torch.stack(classes), torch.tensor(supervised))


def row_steps(owners):
    """The step of every teacher-forced row within its strip (0 for the
    first token): rows of a strip are consecutive."""
    counts = torch.bincount(owners)
    first = torch.cumsum(counts, 0) - counts
    return torch.arange(len(owners)) - first[owners]


def forward(ext, tok, batch, calib=None, previous=False):
    """Logits, direction scores and their targets, the strip of every row,
    and for the training losses: attention scores and targets, position
    class scores [B, 44, 243] and targets [B, 44], whether each row's
    direction and attention are supervised; with `previous` also the
    scores and targets of the token before each position's, and of the
    M.EARLIER tokens before that ([B, 44, EARLIER, 243], [B, 44, EARLIER])."""
    pixels = torch.from_numpy(batch["pixels"].astype(np.float32))
    feats = ext(pixels)
    windows, targets, owners, dirs, attention, classes, supervised = rows_of(batch)
    logits, direction, _, scores = tok(feats, owners, windows, calib)
    out = (logits, direction, targets, owners, dirs, scores, attention,
           tok.position_classes(feats), classes, supervised)
    if previous:
        labels = [torch.stack([
            M.previous_labels(batch["spans"][i], batch["tokens"][i][:batch["lengths"][i]].tolist(),
                              depth) if batch["lengths"][i] else torch.full((M.POSITIONS,), IGNORE)
            for i in range(len(batch["lengths"]))]) for depth in range(1, M.EARLIER + 2)]
        earlier = tok.earlier_classes(feats).reshape(*feats.shape[:2], M.EARLIER, M.VOCAB + 1)
        out += (tok.previous_classes(feats), labels[0], earlier, torch.stack(labels[1:], 2))
    return out


def margin_shortfall(logits, targets, owners, batch, margin, tail, tail_weight):
    """How far, on the readable strips' rows, the right token's logit falls
    short of standing `margin` above the best other one (a hinge, 0 where it
    does), weighted (1 + `tail_weight`) on the `tail` tokens nearest the
    symbol's right end and its stop: its last digits and check digit, which
    a reversed strip reads first. Quantisation moves logits by a grid step
    or more, and such a near tie on one digit is what tips a strip between
    read and unread, or turns a digit into its other-parity twin."""
    right = logits.gather(1, targets[:, None]).squeeze(1)
    others = logits.scatter(1, targets[:, None], float("-inf")).max(1).values
    short = F.relu(margin - (right - others))
    steps = row_steps(owners)
    lengths = torch.from_numpy(batch["lengths"].astype(np.int64))[owners]
    reversed_ = torch.from_numpy(batch["reversed"].astype(bool))[owners]
    # The stop row of a strip read left to right comes after its last
    # token (-1 here); a reversed strip reads its right end first.
    from_right = torch.where(reversed_, steps, lengths - 1 - steps)
    weight = 1.0 + tail_weight * (from_right < tail).float()
    if "negative" in batch:
        weight = weight * torch.from_numpy(~batch["negative"])[owners].float()
    return (weight * short).sum() / weight.sum().clamp(min=1.0)


def nearby_views(batch, rng, shift=6.0, scale=0.04, blur=0.8):
    """The readable strips of a batch as the engine might cut them instead:
    moved along the rows by up to `shift` pixels, stretched or shrunk by
    up to `scale` about the strip's centre and blurred along the rows by a
    Gaussian of up to `blur` pixels. Their tokens stay the same (the
    strip's 10 % margins keep every token inside it); their spans do not,
    so a view teaches only the tokens."""
    keep = ~batch["negative"] if "negative" in batch else np.ones(len(batch["lengths"]), bool)
    out = {k: v[keep] for k, v in batch.items() if k != "negative"}
    pixels = out["pixels"].astype(np.float32)
    width = pixels.shape[-1]
    x = np.arange(width, dtype=np.float32)
    taps = np.arange(-3, 4, dtype=np.float32)
    for i in range(len(pixels)):
        source = (x - width / 2) / (1 + rng.uniform(-scale, scale)) + width / 2 \
            - rng.uniform(-shift, shift)
        source = np.clip(source, 0, width - 1)
        left = np.floor(source).astype(np.int64)
        right = np.minimum(left + 1, width - 1)
        frac = source - left
        row = pixels[i][:, left] * (1 - frac) + pixels[i][:, right] * frac
        sigma = rng.uniform(0, blur)
        if sigma > 0.2:
            kernel = np.exp(-0.5 * (taps / sigma) ** 2)
            kernel /= kernel.sum()
            padded = np.pad(row, ((0, 0), (3, 3)), mode="edge")
            row = sum(k * padded[:, j:j + width] for j, k in enumerate(kernel))
        pixels[i] = row
    out["pixels"] = np.clip(np.rint(pixels), 0, 255).astype(np.uint8)
    return out


def strip_results(ext, tok, data, limit=1024):
    """Teacher forced, per strip: whether every step is right (what greedy
    decoding returns), and over all strips the right and all steps, and per
    symbology the right and all steps once the start token has left the
    window ([formats, 2])."""
    ext.eval()
    tok.eval()
    n = min(limit, len(data["lengths"]))
    seq_ok = np.zeros(n, bool)
    tok_ok = tok_all = 0
    late = np.zeros((len(M_FORMATS), 2))
    with torch.no_grad():
        for s in range(0, n, 64):
            b = {k: v[s:min(n, s + 64)] for k, v in data.items()}
            logits, direction, targets, owners, dirs = forward(ext, tok, b)[:5]
            right = (logits.argmax(1) == targets) & (direction.argmax(1) == dirs)
            tok_ok += int(right.sum())
            tok_all += len(right)
            gone = row_steps(owners) >= M.WINDOW
            fmt = torch.from_numpy(b["formats"].astype(np.int64))[owners]
            np.add.at(late, (fmt[gone].numpy(), 0), right[gone].numpy())
            np.add.at(late, (fmt[gone].numpy(), 1), 1)
            bad = torch.zeros(len(b["lengths"]), dtype=torch.bool)
            bad.index_put_((owners,), ~right, accumulate=True)
            seq_ok[s:s + len(b["lengths"])] = ~bad.numpy()
    ext.train()
    tok.train()
    return seq_ok, tok_ok, tok_all, late


def with_negatives(batch, negatives):
    """The batch followed by strips that hold no whole symbol, marked."""
    out = {k: np.concatenate([batch[k], negatives[k]]) for k in batch}
    out["negative"] = np.arange(len(out["lengths"])) >= len(batch["lengths"])
    return out


def declined(ext, tok, data, limit=512):
    """Teacher forced, the share of the add-on strips and of the strips
    without tokens whose declining step puts its arg-max on the pad token."""
    ext.eval()
    tok.eval()
    n = min(limit, len(data["lengths"]))
    hits = {True: [], False: []}
    with torch.no_grad():
        for s in range(0, n, 64):
            b = {k: v[s:min(n, s + 64)] for k, v in data.items()}
            b["negative"] = np.ones(len(b["lengths"]), bool)
            logits, _, _, owners = forward(ext, tok, b)[:4]
            # The declining step is each strip's last row (its rows are consecutive).
            last = torch.cumsum(torch.bincount(owners, minlength=len(b["lengths"])), 0) - 1
            for i, row in enumerate(last.tolist()):
                hits[bool(b["lengths"][i])].append(int(logits[row].argmax()) == PAD)
    ext.train()
    tok.train()
    return {"addon_declined": float(np.mean(hits[True])),
            "others_declined": float(np.mean(hits[False]))}


def evaluate(ext, tok, data, limit=1024):
    """Teacher-forced token accuracy, whole-sequence accuracy and per
    symbology figures."""
    seq_ok, tok_ok, tok_all, late = strip_results(ext, tok, data, limit)
    n = len(seq_ok)
    per = {}
    for name, i in zip(M_FORMATS, range(len(M_FORMATS))):
        sel = data["formats"][:n] == i
        if sel.any():
            per[name] = float(seq_ok[sel].mean())
    # Tokens right once the start token has left the window, for the
    # symbologies that get that far without a fixed layout to count by.
    for name in ("code128", "itf"):
        i = M_FORMATS.index(name)
        if late[i, 1]:
            per[name + "_late_tokens"] = late[i, 0] / late[i, 1]
    return tok_ok / max(tok_all, 1), float(seq_ok.mean()), per


def grown_optimizer(saved, opt, old_ext, ext, tok):
    """The optimiser state `saved` (of a run with the extractor `old_ext`)
    laid out for `opt`, which optimises the grown extractor `ext`: every
    trained parameter keeps its moments, the new layers start without."""
    names = {id(p): "ext." + n for n, p in ext.named_parameters()}
    names.update({id(p): "tok." + n for n, p in tok.named_parameters()})
    new_index = {names[id(p)]: i for i, p in
                 enumerate(p for g in opt.param_groups for p in g["params"])}
    count, grown = len(old_ext.layers), len(ext.layers)

    def renamed(name):
        i = int(name.split(".")[1])
        return name.replace("layers.%d." % i, "layers.%d." % M.grown_layer(i, count, grown), 1)

    # The saved indices follow the same grouping over the old extractor.
    old_names = ["ext." + renamed(n) for n, _ in old_ext.named_parameters()]
    old_names += [n for n in new_index if n.startswith("tok.")]
    fresh = opt.state_dict()
    for group, old in zip(fresh["param_groups"], saved["param_groups"]):
        group.update({k: v for k, v in old.items() if k != "params"})
    fresh["state"] = {new_index[old_names[i]]: v for i, v in saved["state"].items()}
    return fresh


M_FORMATS = ["code128", "code39", "code93", "itf", "ean13", "upca", "ean8", "upce"]


def scheduled_rate(schedule, step, min_lr):
    """The rate of a half cosine from schedule["lr"] down to min_lr over
    schedule["steps"] steps from schedule["start"], min_lr after it."""
    done = min(1.0, max(0.0, (step - schedule["start"]) / schedule["steps"]))
    return min_lr + (schedule["lr"] - min_lr) * 0.5 * (1 + math.cos(math.pi * done))


def warm_factor(step, warm_until, warmup):
    """The share of the rate a run started from weights takes at `step`:
    rising linearly over its first `warmup` steps, then all of it."""
    if step >= warm_until:
        return 1.0
    return 1 - (warm_until - step) / (warmup + 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default="/work/data/oned")
    ap.add_argument("--run", default="/work/data/oned/run")
    ap.add_argument("--train", default="train",
                    help="comma-separated shard directories under --data to draw batches from")
    ap.add_argument("--best", default=os.path.join(os.path.dirname(__file__), "../../models/oned_checkpoint.pt"))
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=5e-4, help="learning rate of a new run")
    ap.add_argument("--patience", type=int, default=3,
                    help="evaluations without a new best before the learning rate halves")
    ap.add_argument("--min-lr", type=float, default=1e-5)
    ap.add_argument("--steps", type=int, default=1000000)
    ap.add_argument("--save-every", type=int, default=200)
    ap.add_argument("--eval-every", type=int, default=400)
    ap.add_argument("--keep-every", type=int, default=0,
                    help="also keep the weights of every N-th step as RUN/step_N.pt, so that "
                         "runs can be compared at equal steps on more held-out strips "
                         "(oned_evaluate.py)")
    ap.add_argument("--qat", action="store_true", help="train with fake quantisation (int8 per-channel extractor weights, uint8 elsewhere)")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--init", help="weights-only checkpoint to start a new run from")
    ap.add_argument("--warmup", type=int, default=0,
                    help="steps over which a run started with --init raises its learning "
                         "rate from nothing: a fresh optimiser's first steps at the full "
                         "rate undo thousands of steps of the checkpoint")
    ap.add_argument("--cosine", type=int, default=0,
                    help="lower the learning rate from --lr to --min-lr along a half cosine "
                         "over this many steps (instead of halving it on held-out plateaus); "
                         "it starts where a run without a schedule starts or resumes, and a "
                         "resumed run goes on along the one in its state")
    ap.add_argument("--cycle-start", type=int,
                    help="with --init, the step at which the --cosine schedule began: a run "
                         "resumed from its weights alone (a fresh machine) goes on along the "
                         "cycle it was on instead of starting a new one at the checkpoint's "
                         "step (give --warmup too: its optimiser starts afresh)")
    ap.add_argument("--new-cycle", action="store_true",
                    help="once the schedule in the run's state has run out, start a new "
                         "--cosine schedule from --lr at the run's step (a resumed run then "
                         "goes on along the new one)")
    ap.add_argument("--previous-weight", type=float, default=0.5,
                    help="weight of the loss that names the token before each position's")
    ap.add_argument("--earlier-weight", type=float, default=0.0,
                    help="weight of the loss that names the two tokens before that")
    ap.add_argument("--late-weight", type=float, default=1.0,
                    help="weight of the token and attention losses of the steps whose window "
                         "no longer holds the start token, against 1 for the others")
    ap.add_argument("--key-before", type=int, default=0,
                    help="positions before each position that its attention key also reads "
                         "(exported as a convolution over the positions)")
    ap.add_argument("--rounds", type=int, default=0,
                    help="rounds of dilated convolutions in the extractor (default: as many as "
                         "the run or --init has, else 1); a run or --init checkpoint with fewer "
                         "grows, its new layers starting as the identity")
    ap.add_argument("--long-share", type=float, default=0.0,
                    help="draw symbols of 9 tokens or more this many times as often again")
    ap.add_argument("--negatives",
                    help="comma-separated directories under --data of strips with no whole "
                         "symbol (oned_strips.py --negatives), added to every batch to be "
                         "declined: add-on strips where the add-on comes, the others at once")
    ap.add_argument("--negative-batch", type=int, default=6,
                    help="strips of --negatives added to each batch (the batch of readable "
                         "strips stays the one a run without them draws)")
    ap.add_argument("--extra",
                    help="comma-separated directories under --data of readable strips of a "
                         "kind to teach more of (oned_strips.py --hard), added to every batch")
    ap.add_argument("--extra-batch", type=int, default=8,
                    help="strips of --extra added to each batch (the batch of --train strips "
                         "stays the one a run without them draws)")
    ap.add_argument("--margin", type=float, default=3.0,
                    help="logit margin the right token should keep over the runner-up "
                         "(with --margin-weight)")
    ap.add_argument("--margin-weight", type=float, default=0.0,
                    help="weight of the margin term on the readable strips' rows (0: none)")
    ap.add_argument("--margin-tail", type=int, default=3,
                    help="tokens at the symbol's right end (and its stop) the margin term "
                         "weighs more")
    ap.add_argument("--margin-tail-weight", type=float, default=3.0,
                    help="how much more the margin term weighs those rows (1 + this)")
    ap.add_argument("--view-weight", type=float, default=0.0,
                    help="weight of the token loss (and the margin term) on a nearby view of "
                         "every readable strip of the batch: moved, rescaled and re-blurred "
                         "along its rows (0: no views)")
    ap.add_argument("--view-blur", type=float, default=0.8,
                    help="the views' largest Gaussian blur along the rows, in pixels")
    ap.add_argument("--negative-heldout", default="neg_heldout2",
                    help="directory under --data of negative strips whose declining is "
                         "reported at every evaluation")
    ap.add_argument("--positions", type=int, choices=(44, M.FINE_POSITIONS),
                    help="positions of the extractor's features (default: as many as the run "
                         "or --init has, else 44); %d from an --init checkpoint of 44 grows it "
                         "into positions of 8 strip pixels, reusing every extractor layer but "
                         "the last and the token model's layers that do not read the positions "
                         "one by one" % M.FINE_POSITIONS)
    ap.add_argument("--batch-norm", action="store_true",
                    help="train the extractor with batch normalisation (folded into the "
                         "convolutions of the --best checkpoint)")
    args = ap.parse_args()
    if args.cycle_start is not None and not (args.init and args.cosine):
        ap.error("--cycle-start places the --cosine schedule of a run started with --init")
    if args.qat and args.batch_norm:
        ap.error("--qat starts from a plain checkpoint (--init); it cannot keep batch normalisation")
    torch.set_num_threads(args.threads)
    torch.manual_seed(0)
    os.makedirs(args.run, exist_ok=True)

    state_path = os.path.join(args.run, "state.pt")
    step, best, lr, stale, schedule = 0, -1.0, args.lr, 0, None
    st = torch.load(state_path) if os.path.exists(state_path) else None
    init = torch.load(args.init) if st is None and args.init else None
    for saved in (st, init):
        if saved is not None and "key_before" in saved["token_model"]:
            args.key_before = len(saved["token_model"]["key_before"])
    origin = st if st is not None else init
    saved_positions = M.positions_of(origin["extractor"]) if origin is not None else 44
    if st is not None and args.positions not in (None, saved_positions):
        raise SystemExit("a run keeps its %d positions" % saved_positions)
    M.set_positions(args.positions or saved_positions)
    regrid = M.POSITIONS != saved_positions
    shards = Shards([os.path.join(args.data, t, "shard_*.npz") for t in args.train.split(",")],
                    seed=origin["step"] if origin is not None else 0, long_share=args.long_share)
    saved_rounds = M.rounds_of(origin["extractor"]) if origin is not None else 1
    rounds = max(args.rounds, saved_rounds)
    grown_from = None
    if st is not None and rounds > saved_rounds:
        if not st.get("batch_norm"):
            raise SystemExit("--rounds grows a run's extractor only with batch normalisation")
        # The strips the new layers start as the identity on come from a
        # generator of their own, so the run's batches stay the same as
        # those of the run it was grown from.
        probe = Shards(shards.patterns, seed=-1).batch(64)["pixels"].astype(np.float32)
        grown_from = M.extractor_for(st["extractor"])
        M.add_batch_norm(grown_from)
        st["extractor"] = M.grow_normalised(st["extractor"], rounds, torch.from_numpy(probe))
    ext, tok = M.Extractor(rounds), M.TokenModel(args.key_before)
    if st is not None:
        if st.get("batch_norm"):
            M.add_batch_norm(ext)
        ext.load_state_dict(st["extractor"])
        tok.load(st["token_model"])
        step, best = st["step"], st.get("best", -1.0)
        lr, stale = st.get("lr", args.lr), st.get("stale", 0)
        schedule = st.get("schedule")
        M.RANGES.update(st.get("ranges", {}))
        if st.get("qat") != args.qat:
            best = -1.0
        print("resumed at step", step, "best", best, flush=True)
    elif init is not None:
        M.load_extractor(ext, init["extractor"])
        # A checkpoint may lack the training-only position classifier, or
        # come from a network whose hidden layer read fewer features; such
        # layers start afresh.
        own = tok.state_dict()
        tok.load_state_dict({k: v for k, v in init["token_model"].items()
                             if k in own and own[k].shape == v.shape
                             and not (regrid and k.startswith(M.READS_POSITIONS))}, strict=False)
        step = init["step"]
        M.RANGES.update(init.get("ranges", {}))
        print("started from", args.init, "at step", step, flush=True)

    held = load_shard(sorted(glob.glob(os.path.join(args.data, "heldout", "shard_*.npz")))[0])
    negatives, neg_held = None, None
    if args.negatives:
        # A generator of their own keeps the readable strips of each batch
        # those of a run without negatives.
        negatives = Shards([os.path.join(args.data, t, "shard_*.npz")
                            for t in args.negatives.split(",")], keep=8, seed=step + 1)
        neg_held = load_shard(sorted(glob.glob(
            os.path.join(args.data, args.negative_heldout, "shard_*.npz")))[0])

    extra = None
    if args.extra:
        # A generator of its own too, so that a run with --extra and one
        # without it resumed from the same state see the same other strips.
        extra = Shards([os.path.join(args.data, t, "shard_*.npz")
                        for t in args.extra.split(",")], keep=16, seed=step + 2)

    if args.qat:
        if st is not None and st.get("batch_norm"):
            raise SystemExit("--qat needs a run without batch normalisation; start one with --init")
        if st is None:
            M.equalise(ext, torch.from_numpy(shards.batch(256)["pixels"].astype(np.float32)))
        if not M.RANGES:
            calib = {}
            with torch.no_grad():
                for _ in range(8):
                    forward(ext, tok, shards.batch(args.batch), calib)
            M.RANGES.update(calib)
            print("calibrated", M.RANGES, flush=True)
        M.FakeQuant.enabled = True

    if args.init and st is None:
        # The starting weights count as the best so far (scored with fake
        # quantisation under --qat), so --best is only overwritten by a
        # model that beats them on this held-out set.
        acc_tok, acc_seq, _ = evaluate(ext, tok, held)
        best = acc_seq + 1e-3 * acc_tok
        print("initial token %.4f sequence %.4f" % (acc_tok, acc_seq), flush=True)

    if args.batch_norm and st is None:
        M.add_batch_norm(ext, torch.from_numpy(shards.batch(64)["pixels"].astype(np.float32)))
    batch_norm = ext.layers[0].norm is not None

    # The training-only heads and the keys' look back in the order they were
    # added, each in a group of its own: a run saved before one existed
    # resumes with the optimizer state it has, and the newer ones start
    # with a fresh one.
    heads = [list(tok.previous_classes.parameters()), list(tok.earlier_classes.parameters())]
    if args.key_before:
        heads.append([tok.key_before])
    groups = [{"params": list(ext.parameters()) + [
        p for p in tok.parameters() if all(p is not h for head in heads for h in head)]}]
    groups += [{"params": head} for head in heads]
    saved = len(st["optimizer"]["param_groups"]) if st is not None else len(groups)
    opt = torch.optim.Adam(groups[:saved], lr=args.lr)
    if grown_from is not None:
        st["optimizer"] = grown_optimizer(st["optimizer"], opt, grown_from, ext, tok)
    if st is not None:
        opt.load_state_dict(st["optimizer"])
    for g in groups[saved:]:
        opt.add_param_group(g)
    if args.cosine:
        # A resumed run keeps where its schedule started; the command line
        # may lengthen or shorten it.
        ended = schedule is not None and step >= schedule["start"] + schedule["steps"]
        start = step if schedule is None or (args.new_cycle and ended) else schedule["start"]
        if st is None and args.cycle_start is not None:
            start = args.cycle_start
        schedule = {"start": start, "steps": args.cosine, "lr": args.lr}
    for g in opt.param_groups:
        g["lr"] = lr

    def save(path, full):
        # The weights-only checkpoint always holds the plain extractor the
        # exporter and --init expect.
        plain = ext if full or not batch_norm else M.fold_batch_norm(ext)
        blob = {"extractor": plain.state_dict(), "token_model": tok.state_dict(), "step": step,
                "best": best, "ranges": dict(M.RANGES), "qat": args.qat}
        if full:
            blob["batch_norm"] = batch_norm
            blob["optimizer"] = opt.state_dict()
            blob["lr"], blob["stale"], blob["schedule"] = lr, stale, schedule
        tmp = path + ".tmp"
        torch.save(blob, tmp)
        os.replace(tmp, path)

    # The views draw from a generator of their own, so the batches stay
    # those of a run without them.
    view_rng = np.random.default_rng(step + 3)
    t0 = time.time()
    run_loss = None
    warm_until = step + args.warmup if args.init and st is None else step
    while step < args.steps:
        if schedule is not None:
            lr = scheduled_rate(schedule, step, args.min_lr)
        # The warm-up scales the rate the schedule gives: set before the
        # schedule, it was overwritten and a fresh optimiser took its first
        # steps at the full rate.
        rate = lr * warm_factor(step, warm_until, args.warmup)
        for g in opt.param_groups:
            g["lr"] = rate
        batch = shards.batch(args.batch)
        if extra is not None:
            more = extra.batch(args.extra_batch)
            batch = {k: np.concatenate([batch[k], more[k]]) for k in batch}
        if negatives is not None:
            batch = with_negatives(batch, negatives.batch(args.negative_batch))
        (logits, direction, targets, owners, dirs, scores, attention, pos_scores, pos_classes,
         supervised, prev_scores, prev_classes, earlier_scores, earlier_classes) = forward(
             ext, tok, batch, previous=True)
        weight = torch.where(row_steps(owners) >= M.WINDOW, args.late_weight, 1.0)
        weight = weight / weight.mean()
        guided = supervised.float() / supervised.float().mean()
        parts = torch.stack([
            (weight * F.cross_entropy(logits, targets, reduction="none")).mean(),
            0.3 * (guided * F.cross_entropy(direction, dirs, reduction="none")).mean(),
            ((guided * weight).unsqueeze(1) * F.binary_cross_entropy_with_logits(
                scores, attention, reduction="none")).mean(),
            0.5 * F.cross_entropy(pos_scores.reshape(-1, M.VOCAB + 1), pos_classes.reshape(-1)),
            args.previous_weight * F.cross_entropy(prev_scores.reshape(-1, M.VOCAB + 1),
                                                   prev_classes.reshape(-1)),
            args.earlier_weight * F.cross_entropy(earlier_scores.reshape(-1, M.VOCAB + 1),
                                                  earlier_classes.reshape(-1))])
        if args.margin_weight:
            parts = torch.cat([parts, args.margin_weight * margin_shortfall(
                logits, targets, owners, batch, args.margin, args.margin_tail,
                args.margin_tail_weight).reshape(1)])
        if args.view_weight:
            views = nearby_views(batch, view_rng, blur=args.view_blur)
            view_logits, _, view_targets, view_owners = forward(ext, tok, views)[:4]
            view_loss = F.cross_entropy(view_logits, view_targets)
            if args.margin_weight:
                view_loss = view_loss + args.margin_weight * margin_shortfall(
                    view_logits, view_targets, view_owners, views, args.margin,
                    args.margin_tail, args.margin_tail_weight)
            parts = torch.cat([parts, args.view_weight * view_loss.reshape(1)])
        loss = parts.sum()
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(list(ext.parameters()) + list(tok.parameters()), 5.0)
        opt.step()
        step += 1
        parts = parts.detach()
        run_loss = parts if run_loss is None else 0.98 * run_loss + 0.02 * parts
        if step % 50 == 0:
            # token, direction, attention, position-class, previous-token
            # and earlier-token terms (then the margin and the views' terms)
            print("step %d loss %.4f (%s) %.2fs/step" % (
                step, float(run_loss.sum()), " ".join("%.3f" % float(v) for v in run_loss),
                (time.time() - t0) / 50), flush=True)
            t0 = time.time()
        if step % args.eval_every == 0:
            acc_tok, acc_seq, per = evaluate(ext, tok, held)
            if neg_held is not None:
                per.update(declined(ext, tok, neg_held))
            print("eval step %d token %.4f sequence %.4f %s" % (
                step, acc_tok, acc_seq, " ".join("%s=%.3f" % kv for kv in per.items())), flush=True)
            # Whole sequences first; token accuracy breaks ties while no
            # sequence is right yet.
            score = acc_seq + 1e-3 * acc_tok
            if score > best:
                best, stale = score, 0
                save(args.best, False)
                print("best", best, flush=True)
            elif schedule is None:
                # A constant rate leaves the weights moving around a
                # plateau (a lower one gained 2 points of held-out
                # sequences within 400 steps), so it is halved whenever the
                # held-out score stops improving.
                stale += 1
                if stale >= args.patience and lr > args.min_lr:
                    lr, stale = max(lr / 2, args.min_lr), 0
                    for g in opt.param_groups:
                        g["lr"] = lr
                    print("learning rate", lr, flush=True)
        if step % args.save_every == 0:
            save(state_path, True)
        if args.keep_every and step % args.keep_every == 0:
            save(os.path.join(args.run, "step_%d.pt" % step), False)


if __name__ == "__main__":
    main()
