#!/usr/bin/env python3
"""The cross-system stem comparison on two-frame WAVs: what passes and what fails."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STEP = 2.0 ** -24
NAN = float('nan')
INF = float('inf')


def float_wav(path, samples, channels=2, rate=48000):
    data = struct.pack('<%df' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def main():
    reference = [0.5, -0.25, 0.125, -0.75]
    # (name, samples in A, samples in B, expected exit status); the bound is 2 steps.
    cases = [
        ('equal', reference, reference, 0),
        ('two steps apart', reference, [0.5, -0.25, 0.125 + 2 * STEP, -0.75], 0),
        ('three steps apart', reference, [0.5, -0.25, 0.125 + 3 * STEP, -0.75], 1),
        ('a NaN where the other has a number', reference, [0.5, NAN, 0.125, -0.75], 1),
        ('a NaN in the first file', [NAN, -0.25, 0.125, -0.75], reference, 1),
        ('a NaN in both at the same place', [0.5, NAN, 0.125, -0.75], [0.5, NAN, 0.125, -0.75], 1),
        ('an infinity in both at the same place', [INF, -0.25, 0.125, -0.75], [INF, -0.25, 0.125, -0.75], 1),
        ('minus infinity where the other has a number', reference, [0.5, -0.25, 0.125, -INF], 1),
        ('shorter', reference, reference[:2], 1),
    ]
    # (name, samples in A, samples in B, expected exit status) by signal to
    # difference (lossy formats): a NaN fails there too.
    snr_cases = [
        ('by SNR, equal', reference, reference, 0),
        ('by SNR, a NaN', reference, [0.5, NAN, 0.125, -0.75], 1),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        def check(name, dir_a, dir_b, bound, expected):
            got = subprocess.run([sys.executable, os.path.join(HERE, 'compare_stems.py')] + bound + [dir_a, dir_b],
                                 stdout=subprocess.DEVNULL).returncode
            if got != expected:
                print('compare_stems_test: %s: exit %d, expected %d' % (name, got, expected))
            return got != expected

        for bound, table in [(['--bound', '2'], cases), (['--snr', '60'], snr_cases)]:
            for name, a, b, expected in table:
                dir_a = os.path.join(work, name, 'a')
                dir_b = os.path.join(work, name, 'b')
                float_wav(os.path.join(dir_a, 'beat', 'Drums.wav'), a)
                float_wav(os.path.join(dir_b, 'beat', 'Drums.wav'), b)
                failed += check(name, dir_a, dir_b, bound, expected)
        # A file missing on the other side, and nothing to compare at all.
        missing_a = os.path.join(work, 'missing', 'a')
        float_wav(os.path.join(missing_a, 'Bass.wav'), reference)
        os.makedirs(os.path.join(work, 'missing', 'b'))
        os.makedirs(os.path.join(work, 'empty', 'a'))
        failed += check('missing', missing_a, os.path.join(work, 'missing', 'b'), ['--bound', '2'], 1)
        failed += check('empty', os.path.join(work, 'empty', 'a'), missing_a, ['--bound', '2'], 1)
    print('compare_stems_test: %s' % ('FAIL' if failed else 'OK'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
