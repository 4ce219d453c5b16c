"""Writes the weights-only checkpoint of a training run's RUN/state.pt: the
extractor with its batch normalisation folded in, the token model, the
step, as oned_train.py's --best and --keep-every files hold them. A run's
latest weights, a few MB beside the state's optimiser, can so be committed
and the run taken on from them elsewhere (oned_train.py --init with
--cycle-start).

Run: /usr/bin/python3 oned_weights.py RUN/state.pt OUT.pt
"""
import argparse
import os

import torch

import oned_model as M


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("state")
    ap.add_argument("out")
    args = ap.parse_args()
    st = torch.load(args.state)
    ext = M.extractor_for(st["extractor"])
    if st.get("batch_norm"):
        M.add_batch_norm(ext)
        ext.load_state_dict(st["extractor"])
        ext = M.fold_batch_norm(ext)
    else:
        ext.load_state_dict(st["extractor"])
    blob = {"extractor": ext.state_dict(), "token_model": st["token_model"], "step": st["step"],
            "best": st.get("best", -1.0), "ranges": st.get("ranges", {}), "qat": st.get("qat", False)}
    tmp = args.out + ".tmp"
    torch.save(blob, tmp)
    os.replace(tmp, args.out)
    print("wrote", args.out, "at step", st["step"])


if __name__ == "__main__":
    main()
