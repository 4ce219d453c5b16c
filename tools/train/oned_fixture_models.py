"""Scripted models for the 1-D decoder client's tests, written with the
project exporter.

feature_extractor.tflite: the first 22 x 128 bytes of the strip become the
feature rows (so tests can check what reaches the token model).
ar_<name>.tflite: a token model whose logits, direction and third outputs are
rows of constant tables picked by one slot of the token window (the last
token, or the one before it), so every step of the token loop is scripted.
bad_*.tflite: token models that break the tensor contract.

Run: /usr/bin/python3 oned_fixture_models.py OUT_DIR
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../model"))

from modelkit import Graph  # noqa: E402

VOCAB = 242
FEATURE_SCALE, FEATURE_ZP = 6.0 / 255, 0
LOGIT_SCALE = 0.1
STOP = 240

# Winner bytes against 241 zero logits at scale 0.1: 255 gives p ~ 1,
# 77 gives p = 0.9016, 72 gives p = 0.8475 (below the 0.85 stop threshold).
SURE, P090, P084 = 255, 77, 72


def extractor(path):
    g = Graph(description="oned fixture extractor")
    # The input carries the feature quantisation so that the bytes pass
    # through unchanged.
    x = g.input("normalized_input_image_tensor", [1, 32, 704, 1], "uint8", scale=FEATURE_SCALE,
                zero_point=FEATURE_ZP)
    flat = g.reshape(x, [1, 32 * 704])
    head = g.slice(flat, [0, 0], [1, 22 * 128])
    g.output(g.reshape(head, [1, 22, 128], name="raw_outputs/features"))
    g.save(path)


def token_model(path, steps, key_slot=8, votes=(), feature_scale=FEATURE_SCALE, vocab=VOCAB,
                token_dtype="int32", window=9, logit_scale=LOGIT_SCALE, strip_boost=False):
    """steps: {key token: (next token, winner byte) or [(token, byte), ...]};
    votes: key tokens whose step votes for reversal. A key_slot pair keys
    each step by the sum of the two slots' tokens. With strip_boost, the
    first 242 feature bytes (the strip's first bytes, through the fixture
    extractor) are added to every step's logits, so the strip steers the
    loop: a bright byte at strip column T lifts token T."""
    keys = 2 * VOCAB if isinstance(key_slot, tuple) else VOCAB
    logits = np.zeros((keys, vocab), np.uint8)
    for key, nxt in steps.items():
        for token, byte in (nxt if isinstance(nxt, list) else [nxt]):
            logits[key, token] = byte
    direction = np.zeros((keys, 2), np.uint8)
    direction[:, 0] = 10
    for key in votes:
        direction[key, 1] = 20
    g = Graph(description="oned fixture token model")
    features = g.input("image_features", [1, 22, 128], "uint8", scale=feature_scale,
                       zero_point=FEATURE_ZP)
    tokens = g.input("tgt_tokens", [1, window], token_dtype)
    if isinstance(key_slot, tuple):
        key = g.add(g.slice(tokens, [0, key_slot[0]], [1, 1]),
                    g.slice(tokens, [0, key_slot[1]], [1, 1]))
    else:
        key = g.slice(tokens, [0, key_slot], [1, 1])
    table = g.const("logit_table", logits, scale=logit_scale, zero_point=0)
    dir_table = g.const("direction_table", direction, scale=0.5, zero_point=0)
    third_table = g.const("third_table", np.zeros((keys, 2), np.uint8), scale=0.1, zero_point=0)
    if strip_boost:
        flat = g.reshape(features, [1, 22 * 128])
        boost = g.reshape(g.slice(flat, [0, 0], [1, VOCAB]), [1, 1, VOCAB])
        scripted = g.gather(table, key)
        g.output(g.add(scripted, boost, scale=0.125, zero_point=0, name="raw_outputs/logits"))
    else:
        g.output(g.gather(table, key, name="raw_outputs/logits"))
    g.output(g.gather(dir_table, key, name="raw_outputs/direction"))
    g.output(g.gather(third_table, key, name="raw_outputs/is_barcode"))
    g.save(path)


def chain(tokens, last=(STOP, SURE), byte=SURE):
    """Steps keyed by the last token: start -> tokens[0] -> ... -> last."""
    keys = [0] + list(tokens)
    steps = {k: (t, byte) for k, t in zip(keys, list(tokens) + [None])}
    steps[keys[-1]] = last
    return steps


def chain2(tokens, last=(STOP, SURE)):
    """Steps keyed by the token before the last (slot 7): the keys are the
    pad, the start and then the emitted tokens."""
    keys = [241, 0] + list(tokens)
    steps = {}
    for i, t in enumerate(list(tokens) + [None]):
        steps[keys[i]] = (t, SURE) if t is not None else last
    return steps


AB = [135, 64, 65, 133, 137]


def forty():
    """Start B, 37 distinct data values, the check value and Stop, all
    distinct tokens."""
    values = list(range(33, 70))
    total = 104 + sum(v * (i + 1) for i, v in enumerate(values))
    check = total % 103
    assert check not in values and check not in (104, 106)
    return [135] + [v + 31 for v in values] + [check + 31, 137]


def main(out):
    os.makedirs(out, exist_ok=True)
    extractor(os.path.join(out, "feature_extractor.tflite"))
    p = lambda name: os.path.join(out, "ar_%s.tflite" % name)  # noqa: E731
    token_model(p("ab"), chain(AB))
    token_model(p("ab_reversed"), chain(AB[::-1]), votes=[0] + AB[::-1][:-1])
    token_model(p("ab_reversed_one_abstains"), chain(AB[::-1]), votes=[0] + AB[::-1][:-2])
    token_model(p("ab_stop_084"), chain(AB, last=(STOP, P084)))
    token_model(p("first_stop_090"), {0: (STOP, P090)})
    ties = chain(AB)
    ties[0] = [(135, 200), (136, 200)]
    token_model(p("tie"), ties)
    token_model(p("forty"), chain(forty(), last=(STOP, SURE)))
    upca = [1, 2, 3, 4, 5, 6, 27, 28, 29, 30, 21, 26]  # 012345678905
    token_model(p("upca"), chain(upca))
    # Digits at byte 55 (logit 5.5, p 0.50); the strip's boost of 6.0 on the
    # stop token outweighs the first digit and ends the loop below the stop
    # threshold, so a strip bright at column 240 reads nothing.
    token_model(p("upca_strip_boost"), chain(upca, byte=55), strip_boost=True)
    token_model(p("window"), chain2([231, 232, 233, 234, 235, 236]), key_slot=7)
    token_model(p("code39_01"), chain2([177, 138, 139, 177]), key_slot=7)
    token_model(p("itf_odd"), chain2([231, 232, 233, 234, 235]), key_slot=7)
    # "0" and then "49" over and over: the loop never reaches a stop.
    token_model(p("itf_no_stop"), {0: (230, SURE), 230: (234, SURE), 234: (239, SURE), 239: (234, SURE)})
    token_model(p("ean8_wrong_set"), chain([11, 2, 3, 5, 24, 28, 29, 30]))
    token_model(p("ean8"), chain([1, 2, 3, 5, 24, 28, 29, 30]))  # 01243789
    token_model(p("pad_first"), {0: (241, SURE)})
    # Code 93 "AB" (its check characters V and "-"), keyed by the token
    # before the last since the start and stop characters are the same
    # token. With its first data token at byte 55 the strip's boost ends the
    # reversed read as for upca_strip_boost.
    code93 = [229, 192, 193, 213, 218, 229]
    boosted = chain2(code93)
    boosted[0] = (192, 55)
    token_model(p("code93_strip_boost"), boosted, key_slot=7, strip_boost=True)
    # "AB" again, its two data tokens at byte 70 (p 0.79) beside those of
    # "CD" (229 194 195 219 187 229) at byte 40: where the strip's boost
    # lifts tokens 194 and 195 by 6, the loop reads "CD".
    other = chain2(code93)
    other[0] = [(192, 70), (194, 40)]
    other[229] = [(193, 70), (195, 40)]
    other.update({194: (219, SURE), 195: (187, SURE), 219: (229, SURE), 187: (STOP, SURE)})
    token_model(p("code93_other_end"), other, key_slot=7, strip_boost=True)
    # Code 93 "AW", whose two check characters are the same token (187), as
    # a doubled one would leave them; keyed by the sum of the last two
    # tokens, since the same token follows itself. Its first data token at
    # byte 55, so the strip's boost ends the reversed read.
    alike = [229, 192, 214, 187, 187, 229]
    window = [241, 0] + alike
    alike_steps = {a + b: (t, SURE) for a, b, t in zip(window, window[1:], alike + [STOP])}
    alike_steps[0 + 229] = (192, 55)
    assert len(alike_steps) == len(alike) + 1
    token_model(p("code93_alike_strip_boost"), alike_steps, key_slot=(7, 8), strip_boost=True)
    # Logits so far apart that their exponentials overflow single precision.
    token_model(p("ab_huge_scale"), chain(AB), logit_scale=50.0)
    # Contract breakers.
    token_model(os.path.join(out, "bad_feature_scale.tflite"), chain(AB), feature_scale=0.5)
    token_model(os.path.join(out, "bad_vocabulary.tflite"), {0: (199, SURE)}, vocab=200)
    token_model(os.path.join(out, "bad_window_type.tflite"), {0: (STOP, SURE)}, token_dtype="float32")
    addon_model(out)


def addon_model(out):
    """The add-on "12345": its check value (3 x (1 + 3 + 5) + 9 x (2 + 4))
    mod 10 = 1 has the parity pattern GLGLL."""
    digits = [1, 2, 3, 4, 5]
    sets = "GLGLL"
    tokens = [d + (11 if s == "G" else 1) for d, s in zip(digits, sets)]
    token_model(os.path.join(out, "ar_addon5.tflite"), chain(tokens))


if __name__ == "__main__":
    main(sys.argv[1])
