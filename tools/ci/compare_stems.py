#!/usr/bin/env python3
"""Compares two sets of sound files sample by sample.

    compare_stems.py [--ext EXT] (--bound STEPS | --snr DB) DIR_A DIR_B

Every *.EXT (default wav) below DIR_A is compared with the file of the same
relative name below DIR_B: same channels, rate and length, and either no
sample further apart than STEPS float steps at full scale (one step is
2^-24, the spacing of floats just below 1.0) or, for a lossy format, the
difference at least DB below the signal (--snr). WAV files must be 32-bit
float and are read here; other formats (FLAC, Opus) are decoded to floats
by this machine's libsndfile, a decoder apart from the one that wrote them
on the other system. A sample that is not a finite number, in either file,
fails the file whatever the bound: a NaN differs from nothing by any amount
a comparison could see. Prints one line per file and a summary; exits 1 when
a file is missing, holds a NaN or an infinity, or differs by more than the
bound.
"""
import argparse
import ctypes
import ctypes.util
import math
import pathlib
import struct
import sys
from array import array

STEP = 2.0 ** -24


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def read_with_libsndfile(path):
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_readf_float.restype = ctypes.c_int64
    lib.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SfInfo()
    handle = lib.sf_open(str(path).encode(), 0x10, ctypes.byref(info))  # SFM_READ
    if not handle:
        raise ValueError(f"{path}: libsndfile cannot read it")
    samples = array("f", bytes(4 * info.frames * info.channels))
    got = lib.sf_readf_float(handle, samples.buffer_info()[0], info.frames)
    lib.sf_close(handle)
    return info.channels, info.samplerate, samples[:max(got, 0) * info.channels]


def read_sound(path):
    return read_float_wav(path) if path.suffix == ".wav" else read_with_libsndfile(path)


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


def read_pair(args, name):
    """Both files of a name, or (None, None) after saying what differs."""
    b_path = args.dir_b / name
    if not b_path.exists():
        print(f"FAIL {name}: missing in {args.dir_b}")
        return None, None
    ch_a, rate_a, a = read_sound(args.dir_a / name)
    ch_b, rate_b, b = read_sound(b_path)
    if (ch_a, rate_a, len(a)) != (ch_b, rate_b, len(b)) or not a:
        print(f"FAIL {name}: {ch_a} ch {rate_a} Hz {len(a)} samples vs {ch_b} ch {rate_b} Hz {len(b)}")
        return None, None
    # Counted apart: max() and abs() pass a NaN by, and inf == inf.
    not_finite = 2 * len(a) - sum(map(math.isfinite, a)) - sum(map(math.isfinite, b))
    if not_finite:
        print(f"FAIL {name}: {not_finite} samples are not finite numbers")
        return None, None
    return a, b


def compare_by_snr(args, files):
    failed = identical = 0
    worst = math.inf
    for name in files:
        a, b = read_pair(args, name)
        if a is None:
            failed += 1
            continue
        signal = math.fsum(x * x for x in a)
        difference = math.fsum((x - y) * (x - y) for x, y in zip(a, b))
        snr = 10 * math.log10(signal / difference) if difference > 0 else math.inf
        identical += difference == 0
        worst = min(worst, snr)
        verdict = "ok  " if snr >= args.snr else "FAIL"
        failed += snr < args.snr
        print(f"{verdict} {name}: difference {snr:.1f} dB below the signal")
    print(f"{identical} of {len(files)} files bit-identical; least signal to difference {worst:.1f} dB; "
          f"bound {args.snr:g} dB")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ext", default="wav", help="the files to compare: wav, flac or opus")
    bound = parser.add_mutually_exclusive_group(required=True)
    bound.add_argument("--bound", type=float, help="largest allowed difference, in float steps")
    bound.add_argument("--snr", type=float, help="least signal to difference ratio allowed, in dB")
    parser.add_argument("dir_a", type=pathlib.Path)
    parser.add_argument("dir_b", type=pathlib.Path)
    args = parser.parse_args()

    files = sorted(p.relative_to(args.dir_a) for p in args.dir_a.rglob("*." + args.ext))
    if not files:
        print(f"FAIL: no .{args.ext} files below {args.dir_a}")
        return 1
    if args.snr is not None:
        return compare_by_snr(args, files)
    failed = identical = 0
    worst = 0.0
    for name in files:
        a, b = read_pair(args, name)
        if a is None:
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
