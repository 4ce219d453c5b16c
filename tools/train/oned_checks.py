"""Whether a token sequence of the client's loop is a Code 128 or Code 93
symbol whose check characters hold, in either reading direction.

A strip that holds no whole symbol (a symbol cut short by its box) is
harmless where the loop's tokens fail these checks: the client's assembly
then returns no text. oned_reject.py --texts-only declines only the others.
"""
CODE128_FIRST, CODE128_LAST = 31, 137   # token = 31 + symbol value, 0..106
CODE93_FIRST, CODE93_LAST = 182, 229    # token = 182 + character value; 229 is start/stop
CODE128_STARTS = (103, 104, 105)
CODE128_STOP = 106
CODE93_EDGE = 47


def code128_holds(values):
    """[start, data..., check, stop] in symbol values."""
    if len(values) < 3 or values[0] not in CODE128_STARTS or values[-1] != CODE128_STOP:
        return False
    data, check = values[1:-2], values[-2]
    return (values[0] + sum((i + 1) * v for i, v in enumerate(data))) % 103 == check


def code93_holds(values):
    """[edge, data..., C, K, edge] in character values."""
    if len(values) < 4 or values[0] != CODE93_EDGE or values[-1] != CODE93_EDGE:
        return False
    body = values[1:-1]
    if any(v >= CODE93_EDGE for v in body):
        return False
    data, c, k = body[:-2], body[-2], body[-1]
    c_sum = sum(((i % 20) + 1) * v for i, v in enumerate(reversed(data))) % 47
    k_sum = sum(((i % 15) + 1) * v for i, v in enumerate(reversed(data + [c]))) % 47
    return c == c_sum and k == k_sum


def fails_checks(tokens):
    """True where the tokens are a Code 128 or Code 93 symbol (either
    direction) whose check characters fail, so the client returns no text;
    False for anything else (other symbologies count as passing)."""
    if not tokens:
        return True
    if all(CODE128_FIRST <= t <= CODE128_LAST for t in tokens):
        values = [t - CODE128_FIRST for t in tokens]
        return not (code128_holds(values) or code128_holds(values[::-1]))
    if all(CODE93_FIRST <= t <= CODE93_LAST for t in tokens):
        values = [t - CODE93_FIRST for t in tokens]
        return not (code93_holds(values) or code93_holds(values[::-1]))
    return False
