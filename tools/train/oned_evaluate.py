"""Compares 1-D decoder checkpoints on held-out strips, teacher forced: the
share of whole sequences right per checkpoint and symbology, and for every
checkpoint after the first (or, with --pairs, every second one), the strips
only it reads and the strips only the one it is compared with reads. One
shard of 1024 strips moves a sequence share by about 1.5 points between two
equally good models, so a comparison of two training variants takes the
same steps of both over several shards (the first held-out shard also
picks each run's best, so it is left out by default).

Checkpoints are the weights-only files of --best or --keep-every (the
extractor without batch normalisation) or a run's state.pt.

Run: /usr/bin/python3 oned_evaluate.py A.pt B.pt [...] [--shards 1-7] [--pairs]
        [--data /work/data/oned] [--split heldout]
"""
import argparse
import glob
import os

import numpy as np
import torch

import oned_model as M
import oned_train as T


def load(path):
    st = torch.load(path)
    ext, tok = M.extractor_for(st["extractor"]), M.token_model_for(st["token_model"])
    if st.get("batch_norm"):
        M.add_batch_norm(ext)
        ext.load_state_dict(st["extractor"])
    else:
        M.load_extractor(ext, st["extractor"])
    tok.load(st["token_model"])
    M.RANGES.clear()
    M.RANGES.update(st.get("ranges", {}))
    M.FakeQuant.enabled = bool(st.get("qat"))
    return st["step"], ext, tok


def shard_range(text):
    lo, _, hi = text.partition("-")
    return range(int(lo), int(hi or lo) + 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoints", nargs="+")
    ap.add_argument("--data", default="/work/data/oned")
    ap.add_argument("--split", default="heldout")
    ap.add_argument("--shards", default="1-7", help="shard numbers, e.g. 1-7 or 0")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--pairs", action="store_true",
                    help="compare the checkpoints two by two (the 2nd with the 1st, the 4th with "
                         "the 3rd, ...) instead of each with the first")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    paths = sorted(glob.glob(os.path.join(args.data, args.split, "shard_*.npz")))
    shards = [T.load_shard(paths[i]) for i in shard_range(args.shards)]
    formats = np.concatenate([s["formats"] for s in shards])

    results = []
    for path in args.checkpoints:
        step, ext, tok = load(path)
        ok = np.concatenate([T.strip_results(ext, tok, s, len(s["lengths"]))[0] for s in shards])
        results.append(ok)
        per = " ".join("%s=%.1f" % (name, 100 * ok[formats == i].mean())
                       for i, name in enumerate(T.M_FORMATS) if (formats == i).any())
        print("%-40s step %6d  sequences %5.2f %%  %s" % (path, step, 100 * ok.mean(), per),
              flush=True)
    if args.pairs:
        pairs = [(i, i + 1) for i in range(0, len(results) - 1, 2)]
    else:
        pairs = [(0, i) for i in range(1, len(results))]
    for a, b in pairs:
        first, ok = results[a], results[b]
        only, lost = int((ok & ~first).sum()), int((first & ~ok).sum())
        # Under no difference, each strip read by one of the two is
        # equally likely to be read by either: the sign test's z score.
        z = (only - lost) / max(np.sqrt(only + lost), 1.0)
        print("%s against %s: %+.2f points over %d strips; only it reads %d, only the other "
              "%d (z %.1f)" % (args.checkpoints[b], args.checkpoints[a],
                               100 * (ok.mean() - first.mean()), len(ok), only, lost, z))


if __name__ == "__main__":
    main()
