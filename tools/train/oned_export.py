"""Exports a trained 1-D decoder checkpoint to the two .tflite models through
the project exporter (tools/model/modelkit), then checks them with the
exporter's numpy reference on held-out strips.

Both models keep uint8 inputs and outputs. Inside the extractor the
convolutions are int8 with symmetric per-channel weights (a scale per output
channel): QUANTIZE nodes move the input to int8 and the features back to
uint8 at the same scale (the zero point moves by 128, nothing is rounded).
The token model is uint8 with per-tensor weights.

Run: /usr/bin/python3 oned_export.py [--checkpoint models/oned_checkpoint.pt]
        [--out models] [--data /work/data/oned] [--check 64]
"""
import argparse
import glob
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../model"))

from modelkit import Graph, quant, reference  # noqa: E402

import oned_model as M  # noqa: E402

INPUT_SCALE, INPUT_ZP = 0.0078125, 128
ACT = (6.0 / 255, 0)
# The calibrated logit range reaches far below the largest logit (about
# -240 against +30), which leaves roughly one unit per uint8 level where the
# token probabilities are decided. Logits more than LOGIT_SPAN below the top
# of the range add nothing measurable to the client's softmax, so the range
# is cut there: about a third of a unit per level.
LOGIT_SPAN = 80.0


def _weights(g, name, w):
    w = np.asarray(w, np.float32)
    scale, zp = quant.choose_uint8_params(w.min(), w.max())
    return g.const(name, quant.quantize_uint8(w, scale, zp), scale=scale, zero_point=zp)


def _bias(g, name, b, input_scale, weight):
    q, scale = quant.quantize_bias(np.asarray(b, np.float64), input_scale, weight.scale)
    return g.const(name, q, scale=scale)


def _per_channel(g, name, w, axis, x, b):
    """int8 weights with a scale per output channel (`axis`) and their
    int32 bias at input scale x channel scale."""
    q, scales = quant.symmetric_int8_per_channel(w, axis)
    zeros = np.zeros(len(scales), np.int64)
    wq = g.const(name + "/weights", q, scale=scales, zero_point=zeros,
                 quantized_dimension=axis)
    bias, bias_scales = quant.quantize_bias_per_channel(b, x.scale, scales)
    return wq, g.const(name + "/bias", bias, scale=bias_scales, zero_point=zeros)


def build_extractor(ext):
    g = Graph(description="oned feature extractor")
    x = g.input("normalized_input_image_tensor", [1, 32, 704, 1], "uint8",
                scale=INPUT_SCALE, zero_point=INPUT_ZP)
    x = g.quantize(x, INPUT_SCALE, INPUT_ZP - 128, dtype="int8", name="extractor/to_int8")
    act = dict(scale=ACT[0], zero_point=ACT[1] - 128)
    for i, layer in enumerate(ext.layers):
        w = layer.conv.weight.detach().numpy()
        b = layer.conv.bias.detach().numpy()
        name = "extractor/layer%d" % i
        if layer.groups > 1:
            wq, bq = _per_channel(g, name, w.transpose(1, 2, 3, 0), 3, x, b)
            x = g.depthwise_conv2d(x, wq, bq, stride=layer.stride, padding="SAME",
                                   activation="RELU6", dilation=layer.dilation,
                                   name=name, **act)
        else:
            wq, bq = _per_channel(g, name, w.transpose(0, 2, 3, 1), 0, x, b)
            x = g.conv2d(x, wq, bq, stride=layer.stride, padding="SAME", activation="RELU6",
                         dilation=layer.dilation, name=name, **act)
    # [1, 1, 44, 64] (or the finer [1, 1, 88, 32]) in memory order is the
    # contract's [1, 22, 128]: each row holds two (four) positions.
    y = g.reshape(x, [1, M.ROWS, M.FEATURES], name="extractor/rows")
    g.output(g.quantize(y, ACT[0], ACT[1], dtype="uint8", name="raw_outputs/features"))
    return g


def _fc(g, x, layer, name, activation, out_range=None, bias=True):
    wq = _weights(g, name + "/weights", layer.weight.detach().numpy())
    b = layer.bias.detach().numpy() if bias else np.zeros(layer.out_features, np.float32)
    bq = _bias(g, name + "/bias", b, x.scale, wq)
    scale, zp = ACT if activation == "RELU6" else quant.choose_uint8_params(*out_range)
    return g.fully_connected(x, wq, bq, activation=activation, scale=scale, zero_point=zp, name=name)


def _key_look_back(g, feats, tok, out_range):
    """The key of each position from its own features and those of the
    positions before it: the positions as a column [1, POSITIONS, 1,
    POSITION_FEATURES], padded in front with zero features, under a
    convolution as tall as the look back (uint8 weights, one scale for all
    taps) -> [POSITIONS, KEY]."""
    kernel = tok.key_kernel().detach().numpy()
    taps = len(kernel)
    column = g.reshape(feats, [1, M.POSITIONS, 1, M.POSITION_FEATURES],
                       name="token_model/position_column")
    padded = g.pad(column, [[0, 0], [taps - 1, 0], [0, 0], [0, 0]], name="token_model/look_back")
    wq = _weights(g, "token_model/key_features/weights", kernel.transpose(1, 0, 2)[:, :, None, :])
    bq = _bias(g, "token_model/key_features/bias", tok.key.bias.detach().numpy(), padded.scale, wq)
    scale, zp = quant.choose_uint8_params(*out_range)
    k = g.conv2d(padded, wq, bq, padding="VALID", scale=scale, zero_point=zp,
                 name="token_model/key_features")
    return g.reshape(k, [M.POSITIONS, M.KEY], name="token_model/key_rows")


def _params(ranges, name):
    scale, zp = quant.choose_uint8_params(*ranges[name])
    return dict(scale=scale, zero_point=zp)


def build_token_model(tok, ranges, logit_span=LOGIT_SPAN):
    g = Graph(description="oned auto-regressor")
    feats = g.input("image_features", [1, M.ROWS, M.FEATURES], "uint8", scale=ACT[0], zero_point=ACT[1])
    tokens = g.input("tgt_tokens", [1, M.WINDOW], "int32")
    positions = g.reshape(feats, [M.POSITIONS, M.POSITION_FEATURES], name="token_model/positions")
    table = _weights(g, "token_model/embedding", tok.embed.detach().numpy())
    emb = g.gather(table, tokens, axis=0, name="token_model/gather")
    emb = g.reshape(emb, [1, M.WINDOW * M.EMBED], name="token_model/window")
    q = _fc(g, emb, tok.query, "token_model/query", "RELU6")
    mq = _fc(g, q, tok.match_query, "token_model/match_query", "NONE", ranges["match_query"])
    if hasattr(tok, "key_before"):
        k = _key_look_back(g, feats, tok, ranges["key_features"])
    else:
        k = _fc(g, positions, tok.key, "token_model/key_features", "NONE", ranges["key_features"])
    pos = _weights(g, "token_model/position", tok.position.detach().numpy())
    k = g.add(k, pos, **_params(ranges, "key"), name="token_model/key")
    prod = g.mul(k, mq, **_params(ranges, "product"), name="token_model/product")
    score = _fc(g, prod, tok.score, "token_model/score", "NONE", ranges["score"])
    gate = g.logistic(score, scale=1.0 / 256, zero_point=0, name="token_model/gate")
    # The gate moved 0 .. READ_OFFSETS - 1 positions along (0/1 weights, so
    # every uint8 gate level comes through exactly), times the positions,
    # averaged over the positions: the features at each offset from the
    # token's start.
    gate = g.reshape(gate, [1, M.POSITIONS], name="token_model/gate_row")
    shift = _weights(g, "token_model/shift/weights", M.shift_matrix())
    shift_bias = _bias(g, "token_model/shift/bias", np.zeros(len(M.shift_matrix()), np.float32),
                       gate.scale, shift)
    gates = g.fully_connected(gate, shift, shift_bias, scale=1.0 / 256, zero_point=0,
                              name="token_model/shift")
    gates = g.reshape(gates, [M.READ_OFFSETS, M.POSITIONS, 1], name="token_model/gates")
    gated = g.mul(gates, positions, scale=ACT[0], zero_point=ACT[1], name="token_model/gated")
    read = g.mean(gated, [1], **_params(ranges, "read"), name="token_model/offsets")
    read = g.reshape(read, [1, M.READ_OFFSETS * M.POSITION_FEATURES], name="token_model/read")
    hr = _fc(g, read, tok.hidden_read, "token_model/hidden_read", "NONE", ranges["hidden_read"])
    hq = _fc(g, q, tok.hidden_query, "token_model/hidden_query", "NONE", ranges["hidden_query"],
             bias=False)
    z = g.add(hr, hq, activation="RELU6", scale=ACT[0], zero_point=ACT[1], name="token_model/hidden")
    outs = []
    for head, name, size in ((tok.logits, "logits", M.VOCAB), (tok.direction, "direction", 2),
                             (tok.third, "third", 2)):
        out_range = ranges[name]
        if name == "logits":
            out_range = (max(out_range[0], out_range[1] - logit_span), out_range[1])
        y = _fc(g, z, head, "token_model/" + name, "NONE", out_range)
        outs.append(g.reshape(y, [1, 1, size],
                              name="raw_outputs/" + ("is_barcode" if name == "third" else name)))
    for y in outs:
        g.output(y)
    return g


def calibrate(ext, tok, data, count=256):
    calib = {}
    with torch.no_grad():
        import oned_train as T
        for s in range(0, count, 32):
            b = {k: v[s:s + 32] for k, v in data.items()}
            T.forward(ext, tok, b, calib)
    return calib


def greedy(ext_g, tok_g, pixels):
    """Token loop over the reference evaluation (arg-max, stop at 240)."""
    feats = reference.run(ext_g, [pixels.reshape(1, 32, 704, 1)])[0]
    window = M.initial_window()
    out, votes = [], 0
    for _ in range(40):
        logits, direction, _ = reference.run(tok_g, [feats, np.array([window[-M.WINDOW:]], np.int32)])
        a = int(np.argmax(logits.reshape(-1)))
        if a == 240:
            break
        out.append(a)
        votes += int(direction.reshape(-1)[1] > direction.reshape(-1)[0])
        window.append(a)
    return out, votes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", default=os.path.join(HERE, "../../models/oned_checkpoint.pt"))
    ap.add_argument("--out", default=os.path.join(HERE, "../../models"))
    ap.add_argument("--data", default="/work/data/oned")
    ap.add_argument("--check", type=int, default=32)
    ap.add_argument("--temperature", type=float, default=1.0,
                    help="divide the logits by this: above 1 the client's fixed token thresholds "
                         "accept only steps the model is surer of")
    args = ap.parse_args()
    torch.set_num_threads(2)
    st = torch.load(args.checkpoint)
    ext, tok = M.extractor_for(st["extractor"]), M.token_model_for(st["token_model"])
    M.load_extractor(ext, st["extractor"])
    tok.load(st["token_model"])
    ext.eval()
    tok.eval()
    import oned_train as T
    held = T.load_shard(sorted(glob.glob(os.path.join(args.data, "heldout", "shard_*.npz")))[0])
    ranges = dict(st.get("ranges") or {})
    if not ranges:
        ranges = calibrate(ext, tok, held)
    if args.temperature != 1.0:
        with torch.no_grad():
            tok.logits.weight /= args.temperature
            tok.logits.bias /= args.temperature
        ranges["logits"] = tuple(v / args.temperature for v in ranges["logits"])
    M.RANGES.clear()
    M.RANGES.update(ranges)
    ext_g = build_extractor(ext)
    tok_g = build_token_model(tok, ranges, LOGIT_SPAN / args.temperature)
    os.makedirs(args.out, exist_ok=True)
    ext_g.save(os.path.join(args.out, "oned_feature_extractor_mobile.tflite"))
    tok_g.save(os.path.join(args.out, "oned_auto_regressor_mobile.tflite"))
    print("step", st.get("step"), "ranges", ranges)
    ok = 0
    for i in range(args.check):
        seq = held["tokens"][i][: held["lengths"][i]].tolist()
        got, votes = greedy(ext_g, tok_g, held["pixels"][i])
        ok += got == seq and (votes == len(got)) == bool(held["reversed"][i])
    if args.check:
        print("reference greedy sequence accuracy %d / %d" % (ok, args.check))


if __name__ == "__main__":
    main()
