#!/usr/bin/env python3
"""The export comparison on three-frame WAVs: what passes and what fails."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def float_wav(path, samples, channels=2, rate=48000, extensible=False):
    data = struct.pack('<%df' % len(samples), *samples)
    if extensible:  # as libsndfile writes float WAV with more than 2 channels
        fmt = struct.pack('<HHIIHHHHI', 0xFFFE, channels, rate, rate * 4 * channels, 4 * channels, 32,
                          22, 32, 0) + struct.pack('<H', 3) + b'\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
    else:
        fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def pcm16_wav(path, values, channels=2, rate=48000):
    data = struct.pack('<%dh' % len(values), *values)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def main():
    reference = [0.5, -0.25, 1e-39, 0.125, -0.75, 0.0]  # frame 1, left: subnormal
    cases = [
        ('equal', reference, {}, 0),
        ('a subnormal flushed to zero', [0.5, -0.25, 0.0, 0.125, -0.75, 0.0], {}, 0),
        ('extensible header', reference, {'extensible': True}, 0),
        ('shorter export', reference[:4], {}, 0),
        ('a corrupt sample', [0.5, -0.25, 1e-39, 3.2e38, -0.75, 0.0], {}, 1),
        ('one bit off', [0.5, -0.25, 1e-39, 0.12500001490116119, -0.75, 0.0], {}, 1),
        ('a subnormal where zero is', [0.5, -0.25, 1e-39, 0.125, -0.75, 1e-40], {}, 1),
        ('longer export', reference + [0.0, 0.0], {}, 1),
        ('other channel count', reference, {'channels': 1}, 1),
        ('other rate', reference, {'rate': 44100}, 1),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        ref = os.path.join(work, 'reference.wav')
        float_wav(ref, reference)
        exp = os.path.join(work, 'export.wav')
        for name, samples, options, expected in cases:
            float_wav(exp, samples, **options)
            got = subprocess.run([sys.executable, os.path.join(HERE, 'compare_wav.py'), exp, ref],
                                 stdout=subprocess.DEVNULL).returncode
            if got != expected:
                print('compare_wav_test: %s: exit %d, expected %d' % (name, got, expected))
                failed += 1
        # PCM is read as stored: 16384 / 32768 is 0.5.
        pcm = os.path.join(work, 'pcm.wav')
        pcm16_wav(pcm, [16384, -8192])
        float_wav(ref, [0.5, -0.25])
        if subprocess.run([sys.executable, os.path.join(HERE, 'compare_wav.py'), pcm, ref],
                          stdout=subprocess.DEVNULL).returncode != 0:
            print('compare_wav_test: 16-bit PCM misread')
            failed += 1
    print('compare_wav_test: %s' % ('FAIL' if failed else 'OK'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
