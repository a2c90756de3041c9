#!/usr/bin/env python3
"""Compares two sets of 32-bit float WAV files sample by sample.

    compare_stems.py --bound STEPS DIR_A DIR_B

Every *.wav below DIR_A is compared with the file of the same relative name
below DIR_B: same format, same length, and no sample further apart than
STEPS float steps at full scale (one step is 2^-24, the spacing of floats
just below 1.0). Prints one line per file and a summary; exits 1 when a
file is missing or differs by more than the bound.
"""
import argparse
import math
import pathlib
import struct
import sys
from array import array

STEP = 2.0 ** -24


def read_float_wav(path):
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF/WAVE file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = array("f")
            samples.frombytes(body)
            if sys.byteorder != "little":
                samples.byteswap()
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[5] != 32:
        raise ValueError(f"{path}: not a 32-bit float WAV file")
    return fmt[1], fmt[2], samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bound", type=float, required=True, help="largest allowed difference, in float steps")
    parser.add_argument("dir_a", type=pathlib.Path)
    parser.add_argument("dir_b", type=pathlib.Path)
    args = parser.parse_args()

    files = sorted(p.relative_to(args.dir_a) for p in args.dir_a.rglob("*.wav"))
    if not files:
        print(f"FAIL: no WAV files below {args.dir_a}")
        return 1
    failed = identical = 0
    worst = 0.0
    for name in files:
        b_path = args.dir_b / name
        if not b_path.exists():
            print(f"FAIL {name}: missing in {args.dir_b}")
            failed += 1
            continue
        ch_a, rate_a, a = read_float_wav(args.dir_a / name)
        ch_b, rate_b, b = read_float_wav(b_path)
        if (ch_a, rate_a, len(a)) != (ch_b, rate_b, len(b)):
            print(f"FAIL {name}: {ch_a} ch {rate_a} Hz {len(a)} samples vs {ch_b} ch {rate_b} Hz {len(b)}")
            failed += 1
            continue
        largest, differing = 0.0, 0
        if a != b:  # compared in C first: most stems are close to or exactly equal
            for x, y in zip(a, b):
                if x != y:
                    differing += 1
                    largest = max(largest, abs(x - y))
        steps = largest / STEP
        worst = max(worst, steps)
        if differing == 0:
            identical += 1
        level = f"{20 * math.log10(largest):.1f} dBFS" if largest > 0 else "-"
        verdict = "ok  " if steps <= args.bound else "FAIL"
        if steps > args.bound:
            failed += 1
        print(f"{verdict} {name}: {differing} of {len(a)} samples differ, largest {largest:.3g} "
              f"({steps:.2f} steps, {level})")
    print(f"{identical} of {len(files)} files bit-identical; largest difference {worst:.2f} float steps "
          f"({worst * STEP:.3g}); bound {args.bound:g} steps")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
