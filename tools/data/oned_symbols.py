"""One-dimensional symbols for the neural 1-D decoder: module rows from the
zint CLI and the decoder's token sequence for each, in reading order.

Token numbers: 1-10 EAN/UPC left set L digits, 11-20 left set G, 21-30 right
set R; 31-137 Code 128 symbol values + 31; 138-181 Code 39 characters;
182-229 Code 93 characters; 230-239 ITF digits; 240 stop; 241 pad; 0 start.

Code 128 tokens are read back from zint's modules (zint chooses the code
sets), so the labels always match the bars. EAN/UPC tokens are read back from
the modules too (the parity pattern comes from the bars).
"""
import random
import string
import subprocess
import tempfile

import numpy as np

START, STOP, PAD = 0, 240, 241
CODE39_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%"
CODE93_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd*"

# Code 128 run widths of the values 0-106 (the stop without its final bar is
# matched as its first 11 modules).
_C128 = None


def _code128_table():
    global _C128
    if _C128 is None:
        import os
        import re
        here = os.path.dirname(os.path.abspath(__file__))
        src = open(os.path.join(here, "../../src/pelindor/mobile/oned_readers/code128_patterns.h")).read()
        rows = re.findall(r"\{(\d), (\d), (\d), (\d), (\d), (\d)\}", src)
        _C128 = {tuple(int(v) for v in r): i for i, r in enumerate(rows[:107])}
    return _C128


_L = ["0001101", "0011001", "0010011", "0111101", "0100011",
      "0110001", "0101111", "0111011", "0110111", "0001011"]
_R = ["".join("1" if c == "0" else "0" for c in p) for p in _L]
_G = [p[::-1] for p in _R]
_EAN_LEFT = {p: d + 1 for d, p in enumerate(_L)}
_EAN_LEFT.update({p: d + 11 for d, p in enumerate(_G)})
_EAN_RIGHT = {p: d + 21 for d, p in enumerate(_R)}


def _runs(bits):
    out, n = [], 1
    for a, b in zip(bits, bits[1:]):
        if a == b:
            n += 1
        else:
            out.append(n)
            n = 1
    out.append(n)
    return out


def code128_tokens(bits):
    table = _code128_table()
    s = "".join(map(str, bits))
    if (len(s) - 13) % 11:
        return None
    out = []
    for i in range(0, len(s) - 13, 11):
        runs = tuple(_runs(s[i:i + 11]))
        if len(runs) != 6 or runs not in table:
            return None
        out.append(table[runs] + 31)
    out.append(106 + 31)
    return out


def ean_tokens(bits, left_digits):
    s = "".join(map(str, bits))
    pos, out = 3, []
    for _ in range(left_digits):
        t = _EAN_LEFT.get(s[pos:pos + 7])
        if t is None:
            return None
        out.append(t)
        pos += 7
    if left_digits == 6 and len(s) == 51:  # UPC-E: no right half
        return out
    pos += 5
    for _ in range(left_digits):
        t = _EAN_RIGHT.get(s[pos:pos + 7])
        if t is None:
            return None
        out.append(t)
        pos += 7
    return out


def code93_checks(text):
    values = [CODE93_CHARS.index(c) for c in text]
    out = text
    for limit in (20, 15):
        vals = [CODE93_CHARS.index(c) for c in out]
        total = sum(v * (((len(vals) - 1 - i) % limit) + 1) for i, v in enumerate(vals))
        out += CODE93_CHARS[total % 47]
    del values
    return out


def _rand_text(rng, alphabet, lo, hi):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))


def _digits(rng, n):
    return "".join(rng.choice(string.digits) for _ in range(n))


def _code128_payload(rng):
    kind = rng.random()
    if kind < 0.3:
        return _digits(rng, 2 * rng.randint(1, 8))
    if kind < 0.5:
        return _rand_text(rng, string.ascii_uppercase + string.digits, 1, 12)
    alphabet = string.ascii_letters + string.digits + " -./:+$%#"
    return _rand_text(rng, alphabet, 1, 12)


# name: (zint number, format bit, payload maker)
FORMATS = {
    "code128": (20, 0x1, _code128_payload),
    "code39": (8, 0x2, lambda r: _rand_text(r, CODE39_CHARS.replace("*", ""), 1, 10).strip() or "A"),
    "code93": (25, 0x4, lambda r: _rand_text(r, CODE93_CHARS[:43], 1, 10).strip() or "A"),
    "itf": (3, 0x80, lambda r: _digits(r, 2 * r.randint(3, 7))),
    "ean13": (13, 0x20, lambda r: r.choice("123456789") + _digits(r, 11)),
    "upca": (34, 0x200, lambda r: _digits(r, 11)),
    "ean8": (13, 0x40, lambda r: _digits(r, 7)),
    "upce": (37, 0x400, lambda r: "0" + _digits(r, 6)),
}
WEIGHTS = {"code128": 3, "code39": 2, "code93": 2, "itf": 2, "ean13": 2, "upca": 1, "ean8": 1, "upce": 1}


def _dump_bits(line):
    bits = []
    for h in line.split():
        for c in h:
            v = int(c, 16)
            bits.extend((v >> (3 - k)) & 1 for k in range(4))
    while bits and bits[-1] == 0:
        bits.pop()
    return bits


def _tokens(name, text, bits):
    if name == "code128":
        return code128_tokens(bits)
    if name == "code39":
        return [177] + [138 + CODE39_CHARS.index(c) for c in text] + [177]
    if name == "code93":
        full = code93_checks(text)
        return [229] + [182 + CODE93_CHARS.index(c) for c in full] + [229]
    if name == "itf":
        return [230 + int(c) for c in text]
    if name in ("ean13", "upca"):
        return ean_tokens(bits, 6)
    if name == "ean8":
        return ean_tokens(bits, 4)
    if name == "upce":
        s = "".join(map(str, bits))
        if len(s) != 51:
            return None
        return ean_tokens(bits, 6)
    return None


def token_spans(name, n_modules, n_tokens):
    """Module ranges [start, end) of the tokens in reading order, then two
    for the stop token: just past the last bar and just before the first (the
    decoder emits the tokens from left to right in the strip and sees the
    stop where that order ends, which is the symbol's start in a reversed
    strip). The two digits of an ITF pair share their bars and spaces;
    the first takes the pair's left half and the second its right half, so
    that every token has a place of its own."""
    n = n_modules
    if name == "code128":
        spans = [(11 * j, 11 * j + 11) for j in range(n_tokens - 1)] + [(n - 13, n)]
    elif name == "code39":
        w = (n + 1) / n_tokens
        spans = [(j * w, j * w + w - 1) for j in range(n_tokens)]
    elif name == "code93":
        spans = [(9 * j, 9 * j + 9) for j in range(n_tokens)]
    elif name == "itf":
        pw = (n - 9) / (n_tokens // 2)
        spans = []
        for k in range(n_tokens // 2):
            a = 4 + pw * k
            spans += [(a, a + pw / 2), (a + pw / 2, a + pw)]
    else:
        left = n_tokens if name == "upce" else n_tokens // 2
        spans = [(3 + 7 * j, 10 + 7 * j) for j in range(left)]
        right = 3 + 7 * left + 5
        spans += [(right + 7 * j, right + 7 + 7 * j) for j in range(n_tokens - left)]
    return spans + [(n - 2, n + 4), (-4, 2)]


def module_rows(name, payloads):
    """Renders the payloads with zint; returns (text, modules) per payload it
    takes."""
    number = FORMATS[name][0]
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write("\n".join(payloads) + "\n")
        f.flush()
        res = subprocess.run(["zint", "-b", str(number), "--batch", "--dump", "--notext", "-i", f.name],
                             capture_output=True, text=True)
    lines = [l for l in res.stdout.splitlines() if l.strip()]
    if len(lines) != len(payloads):
        # zint skips a payload it refuses; fall back to one call per payload.
        if len(payloads) == 1:
            return []
        return [row for p in payloads for row in module_rows(name, [p])]
    return [(text, np.array(_dump_bits(line), np.uint8)) for text, line in zip(payloads, lines)]


def make(name, payloads):
    """Renders the payloads with zint; returns (bits, tokens) per good symbol."""
    out = []
    for text, bits in module_rows(name, payloads):
        tokens = _tokens(name, text, bits.tolist())
        if tokens is None or len(tokens) > 39:
            continue
        out.append((bits, tokens, name))
    return out


def with_runs(text, rng):
    """The digits of `text` with runs of repeated digits: each digit after
    the first repeats the one before it at even odds. Drawn uniformly, a
    twelve-digit number seldom holds a run, yet printed numbers often do,
    and reading "66" needs the decoder to count two equal characters."""
    out = text[:1]
    for c in text[1:]:
        out += out[-1] if rng.random() < 0.5 else c
    return out


def pool(count, seed, repeats=0.0, names=None):
    """A list of (bits, tokens, name) drawn by the format weights (among
    `names` only, when given); a share `repeats` of the all-digit payloads
    gets runs of repeated digits."""
    rng = random.Random(seed)
    names = list(FORMATS) if names is None else [n for n in FORMATS if n in names]
    total = sum(WEIGHTS[n] for n in names)
    out = []
    for name in names:
        n = count * WEIGHTS[name] // total
        payloads = [FORMATS[name][2](rng) for _ in range(n)]
        if repeats > 0:
            payloads = [with_runs(p, rng) if p.isdigit() and rng.random() < repeats else p
                        for p in payloads]
        for i in range(0, n, 500):
            out.extend(make(name, payloads[i:i + 500]))
    rng.shuffle(out)
    return out


if __name__ == "__main__":
    p = pool(200, 1)
    from collections import Counter
    print(len(p), Counter(n for _, _, n in p))
    for bits, tokens, name in p[:8]:
        print(name, len(bits), tokens)
