"""Writes the weights a class-branch candidate was grown from: its class
branches dropped and each class projection cut back to the columns over the
shared features.

Run:
  /usr/bin/python3 tools/train/strip_branches.py CANDIDATE.pt OUT.pt

For a candidate trained with `train.py --classes-only --class-hidden
--frozen-projection`, whose every other tensor and whose projection columns
over the shared features and bias are those of its --init weights: the
output is those starting weights, tensor for tensor. The embedded file is
such a candidate grafted into the starting weights' export
(`graft_classes.py --keep-projection`), so the checkpoint beside it is
enough to give the graft its base weights and the fine-tunes their --init.
"""
import argparse

import torch


def strip(checkpoint):
    model = checkpoint["model"]
    out = {}
    for key, value in model.items():
        if ".cls_hidden." in key:
            continue
        out[key] = value
    k = 0
    while "heads.%d.cls.weight" % k in model:
        hidden = "heads.%d.cls_hidden.weight" % k
        if hidden in model:
            width = model[hidden].shape[1]
            out["heads.%d.cls.weight" % k] = model["heads.%d.cls.weight" % k][:, :width].clone()
        k += 1
    if k == 0 or not any(".cls_hidden." in key for key in model):
        raise SystemExit("no class branches to drop")
    arch = {key: value for key, value in checkpoint.get("arch", {}).items() if key != "class_hidden"}
    return {"model": out, "step": checkpoint.get("step", 0), "arch": arch}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("candidate")
    ap.add_argument("out")
    args = ap.parse_args()
    torch.save(strip(torch.load(args.candidate, map_location="cpu")), args.out)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
