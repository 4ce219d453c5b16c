"""Where the decoder loses the strips its float network reads: the share of
held-out strips read exactly, per symbology, at each stage between the
float network and the client as shipped, on the same strips.

For each checkpoint (float weights, or the fake-quantised weights of the
quantisation-aware steps or of the rejection step, as their files say) it
prints three rows:

- teacher forced: every step's arg-max (token and direction) right, each
  step given the right tokens before it (what oned_evaluate.py counts);
- free running: the greedy loop on the model's own tokens, no thresholds:
  every token, the stop and every step's direction right;
- thresholds: the same loop ending without a text where an arg-max falls
  under the client's threshold or is the pad token (`--temperature`
  divides the logits first, as oned_export.py does).

The client's rows (the int8 models in C++) are the --verdicts files of
`oned_decoder_bench --heldout=DUMP` (with or without --no-thresholds and
--no-confirmation) on the dump of the same strips (oned_heldout_dump.py
--count 8192 writes shards 0-7), given as --client NAME=FILE. Every row
counts over the strips whose true tokens assemble into a text (the bench's
"readable" strips, as its accuracy does), so the last row is the bench's.

Run: /usr/bin/python3 oned_loss_ladder.py CHECKPOINT... [--client NAME=VERDICTS]...
        [--shards 0-7] [--temperature 1.5] [--causes]
"""
import argparse
import glob
import os

import numpy as np
import torch
import torch.nn.functional as F

import oned_evaluate as E
import oned_model as M
import oned_reject as R
import oned_train as T


def free_running(tok, feats, thr, temperature, trace=None):
    """Per strip: the tokens of the greedy loop up to its stop, whether every
    step's direction was `reversed` (filled in by the caller's comparison),
    and whether every step passed its threshold. A loop that never stops
    within the client's token limit reads nothing. A `trace` list receives,
    per strip, whether each step (the stop's included) passed its threshold."""
    n = len(feats)
    windows = torch.tensor([M.initial_window()] * n, dtype=torch.long)
    tokens = [[] for _ in range(n)]
    directions = [[] for _ in range(n)]
    passed = np.ones(n, bool)
    stopped = np.zeros(n, bool)
    steps_ok = [[] for _ in range(n)]
    active = torch.arange(n)
    with torch.no_grad():
        for _ in range(R.MAX_TOKENS + 1):
            if len(active) == 0:
                break
            read, query, _ = tok.read(feats, active, windows[active])
            logits, direction, _ = tok.after_read(read, query)
            prob, chosen = F.softmax(logits / temperature, 1).max(1)
            ok = (prob >= thr[chosen]).numpy()
            reversed_ = (direction[:, 1] > direction[:, 0]).tolist()
            going = []
            for i, a in enumerate(active.tolist()):
                c = int(chosen[i])
                passed[a] &= bool(ok[i]) and c != R.PAD
                steps_ok[a].append(bool(ok[i]) and c != R.PAD)
                if c == R.STOP:
                    stopped[a] = True
                    continue
                tokens[a].append(c)
                directions[a].append(reversed_[i])
                if c != R.PAD:
                    going.append(i)
            going = torch.tensor(going, dtype=torch.long)
            windows[active] = torch.cat([windows[active, 1:], chosen[:, None]], 1)
            active = active[going]
    if trace is not None:
        trace.extend(steps_ok)
    return tokens, directions, passed & stopped, stopped


def ladder_rows(path, shards, thr, temperature, causes=None):
    """The checkpoint's three rows; a `causes` list receives cause() of
    every strip."""
    _, ext, tok = E.load(path)
    ext.eval()
    tok.eval()
    forced, free, kept = [], [], []
    for shard in shards:
        forced.append(T.strip_results(ext, tok, shard, len(shard["lengths"]))[0])
        trace = []
        tokens, directions, passed, stopped = free_running(
            tok, R.strip_features(ext, shard), thr, temperature, trace)
        right = np.array([
            stopped[i] and tokens[i] == shard["tokens"][i][: shard["lengths"][i]].tolist()
            and all(d == bool(shard["reversed"][i]) for d in directions[i])
            for i in range(len(tokens))])
        free.append(right)
        kept.append(right & passed)
        if causes is not None:
            causes.extend(cause(shard["tokens"][i][: shard["lengths"][i]].tolist(), tokens[i],
                                directions[i], trace[i], stopped[i], bool(shard["reversed"][i]))
                          for i in range(len(tokens)))
    return [("teacher forced", np.concatenate(forced)), ("free running", np.concatenate(free)),
            ("thresholds", np.concatenate(kept))]


CAUSES = ("read", "declined first step", "declined later token", "declined stop",
          "wrong token, declined", "wrong token passes", "wrong direction", "no stop")


def cause(truth, tokens, directions, steps_ok, stopped, reversed_):
    """Why the thresholded loop loses a strip: the first step where it leaves
    the right path. A right arg-max under its threshold or the pad token
    declines the strip there (by where: the first step, a later token, the
    stop); a wrong arg-max is the network's mistake, whether its threshold
    declines it or it passes (then the check characters, a later decline or
    a missing stop end the read)."""
    path = truth + [R.STOP]
    for k, ok in enumerate(steps_ok):
        chosen = tokens[k] if k < len(tokens) else R.STOP
        if chosen == path[k] or chosen == R.PAD:
            if not ok:
                return ("declined first step" if k == 0 else
                        "declined stop" if k == len(truth) else "declined later token")
        else:
            return "wrong token passes" if ok else "wrong token, declined"
        if k < len(directions) and directions[k] != reversed_:
            return "wrong direction"
    return "read" if stopped and len(steps_ok) == len(path) else "no stop"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoints", nargs="+")
    ap.add_argument("--data", default="/work/data/oned")
    ap.add_argument("--split", default="heldout")
    ap.add_argument("--shards", default="0-7", help="the strips of oned_heldout_dump.py "
                    "--count 8192 are shards 0-7")
    ap.add_argument("--temperature", type=float, default=1.5)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--client", action="append", default=[], metavar="NAME=VERDICTS",
                    help="a row from oned_decoder_bench --verdicts on the same strips")
    ap.add_argument("--causes", action="store_true",
                    help="per checkpoint and symbology, the share of strips lost at each kind "
                         "of step of the thresholded loop")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    paths = sorted(p for p in glob.glob(os.path.join(args.data, args.split, "shard_*.npz"))
                   if ".tmp" not in p)
    shards = [T.load_shard(paths[i]) for i in E.shard_range(args.shards)]
    formats = np.concatenate([s["formats"] for s in shards])
    clients = []
    for item in args.client:
        name, _, path = item.partition("=")
        flags = np.loadtxt(path, dtype=int, ndmin=2)
        if len(flags) != len(formats):
            ap.error("%s holds %d strips, the shards %d" % (path, len(flags), len(formats)))
        clients.append((name, flags))
    readable = clients[0][1][:, 0] == 1 if clients else np.ones(len(formats), bool)
    formats = np.where(readable, formats, -1)
    present = [(i, name) for i, name in enumerate(T.M_FORMATS) if (formats == i).any()]
    print("%-44s %-15s %6s  %s" % ("checkpoint", "stage", "all",
                                   " ".join("%7s" % name for _, name in present)))
    def row(name, stage, ok):
        print("%-44s %-15s %6.2f  %s" % (
            name, stage, 100 * ok[readable].mean(),
            " ".join("%7.1f" % (100 * ok[formats == i].mean()) for i, _ in present)), flush=True)

    thr = R.thresholds()
    lengths = np.concatenate([s["lengths"] for s in shards])
    causes = {}
    for path in args.checkpoints:
        causes[path] = [] if args.causes else None
        for stage, ok in ladder_rows(path, shards, thr, args.temperature, causes[path]):
            row(os.path.basename(path), stage, ok)
    for name, flags in clients:
        row(name, "client", flags[:, 2] == 1)
    if not args.causes:
        return

    def median(picked):
        return "%7.0f" % np.median(lengths[picked]) if picked.any() else "%7s" % "-"
    for path in args.checkpoints:
        lost = np.array(causes[path])
        print("\n%s, thresholded loop at temperature %.2f" % (os.path.basename(path),
                                                              args.temperature))
        print("%-22s %s" % ("", " ".join("%7s" % name for _, name in present)))
        for c in CAUSES:
            print("%-22s %s" % (c, " ".join("%7.1f" % (100 * (lost[formats == i] == c).mean())
                                             for i, _ in present)))
        print("%-22s %s" % ("tokens, read (median)", " ".join(
            median((formats == i) & (lost == "read")) for i, _ in present)))
        print("%-22s %s" % ("tokens, lost (median)", " ".join(
            median((formats == i) & (lost != "read")) for i, _ in present)))


if __name__ == "__main__":
    main()
