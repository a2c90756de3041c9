#!/usr/bin/env python3
"""Compares two printed outputs (JSON, HTML) of the same request on two systems.

    compare_printed.py FILE_A FILE_B

The texts must be the same apart from their numbers, and each number may
differ from its counterpart by at most one unit of its last printed digit:
a value that differs in the last float step on the two systems may round
either way. Prints what differs; exits 1 on a difference.
"""
import re
import sys

NUMBER = re.compile(r"-?\d+(?:\.(\d+))?")


def parts(text):
    """The text with its numbers taken out, and the numbers with their last digit's unit."""
    numbers = [(float(m.group(0)), 10.0 ** -len(m.group(1) or "")) for m in NUMBER.finditer(text)]
    return NUMBER.sub("#", text), numbers


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as a_file, open(sys.argv[2], encoding="utf-8") as b_file:
        a, b = a_file.read(), b_file.read()
    if not a.strip():
        print(f"FAIL {sys.argv[1]}: empty")
        return 1
    (shape_a, numbers_a), (shape_b, numbers_b) = parts(a), parts(b)
    if shape_a != shape_b:
        at = next(i for i, (x, y) in enumerate(zip(shape_a + "\0", shape_b + "\0")) if x != y)
        print(f"FAIL {sys.argv[2]}: the text differs at character {at}: "
              f"{shape_a[max(at - 40, 0):at + 40]!r} vs {shape_b[max(at - 40, 0):at + 40]!r}")
        return 1
    off = [(x, y) for (x, unit), (y, _) in zip(numbers_a, numbers_b) if abs(x - y) > unit * 1.0001]
    rounded = sum(x != y for (x, _), (y, _) in zip(numbers_a, numbers_b))
    if off:
        print(f"FAIL {sys.argv[2]}: {len(off)} numbers differ by more than their last digit, e.g. {off[:3]}")
        return 1
    print(f"ok   {sys.argv[2]}: same text, {len(numbers_a)} numbers, {rounded} rounded the other way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
