#!/usr/bin/python3
"""Writes dmtxwrite_symbols.txt: module matrices made by dmtxwrite with each
encodation forced, for the decoder tests.

Each symbol is a header line "symbol <encodation> <columns>x<rows> <hex
payload>" followed by one line of 0/1 per module row."""
import subprocess

CASES = [
    ('a', 's', b'Hello, World! 0123456789'),
    ('a', '8x32', b'1234567890ABC'),
    ('c', 's', b'HELLO WORLD 123 ABC'),
    ('c', '12x36', b'CODE 40 AND Lower'),
    ('t', 's', b'hello world text 42'),
    ('t', '16x48', b'text encodation, Mixed CASE'),
    ('x', 's', b'ABC*123>\r XYZ 9876'),
    ('x', '12x26', b'X12 DATA*>'),
    ('e', 's', b'EDIFACT DATA: <1234>?'),
    ('e', '16x36', b'EDI 0123456789 @ABC'),
    ('8', 's', bytes(range(0, 256, 7))),
    ('8', '26x26', b'caf\xe9 cr\xe8me br\xfbl\xe9e'),
    ('8', '64x64', bytes((i * 37) & 0xFF for i in range(250))),
    ('a', '144x144', b'0123456789' * 100 + b'The long one.'),
]


def matrix(encodation, size, payload):
    out = subprocess.run(
        ['dmtxwrite', '-e', encodation, '-s', size, '-p', '-o', '/dev/null'],
        input=payload, capture_output=True, check=True).stdout.decode()
    rows = [line[4:] for line in out.split('\n') if line.strip()]
    return [''.join('1' if row[i:i + 2] == 'XX' else '0'
                    for i in range(0, len(row), 2)) for row in rows]


def main():
    lines = []
    for encodation, size, payload in CASES:
        rows = matrix(encodation, size, payload)
        lines.append('symbol %s %dx%d %s' % (encodation, len(rows[0]),
                                              len(rows), payload.hex()))
        lines.extend(rows)
    with open('dmtxwrite_symbols.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
