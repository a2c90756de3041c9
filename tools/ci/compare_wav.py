#!/usr/bin/env python3
"""Compares an exported WAV with a reference render sample by sample.

usage: compare_wav.py EXPORT.wav REFERENCE.wav

Both files are read as they are stored (16/24/32-bit PCM or 32/64-bit
float, any channel count); the export must have the reference's channel
count and no more frames. Each export sample must equal the reference's
exactly, except that a subnormal reference value may come out as zero (a
host that flushes subnormals). Prints a summary; exits 0 when equal, 1 on
a difference, 2 when a file cannot be read.
"""
import struct
import sys

FLT_MIN = 1.1754943508222875e-38


def read_wav(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 12 or data[0:4] not in (b'RIFF', b'RF64') or data[8:12] != b'WAVE':
        raise ValueError(path + ': not a WAV file')
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack_from('<HHIIHH', body, 0)
            if fmt[0] == 0xFFFE and len(body) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the subformat's tag
                fmt = (struct.unpack_from('<H', body, 24)[0],) + fmt[1:]
        elif tag == b'data':
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(path + ': no fmt or data chunk')
    tag, channels, rate, _, _, bits = fmt
    width = bits // 8
    count = len(samples) // width
    if tag == 3 and bits == 32:
        values = struct.unpack('<%df' % count, samples[:count * 4])
    elif tag == 3 and bits == 64:
        values = struct.unpack('<%dd' % count, samples[:count * 8])
    elif tag == 1 and bits in (16, 32):
        code = 'h' if bits == 16 else 'i'
        scale = float(1 << (bits - 1))
        values = [v / scale for v in struct.unpack('<%d%s' % (count, code), samples[:count * width])]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], 'little', signed=True) / 8388608.0
                  for i in range(0, count * 3, 3)]
    else:
        raise ValueError('%s: unsupported format %d/%d bits' % (path, tag, bits))
    return channels, rate, values


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        e_channels, e_rate, export = read_wav(sys.argv[1])
        r_channels, r_rate, reference = read_wav(sys.argv[2])
    except (OSError, ValueError, struct.error) as error:
        print('compare_wav: %s' % error, file=sys.stderr)
        return 2
    if e_channels != r_channels or e_rate != r_rate or len(export) > len(reference):
        print('compare_wav: %d ch at %d Hz, %d frames against %d ch at %d Hz, %d frames' %
              (e_channels, e_rate, len(export) // e_channels, r_channels, r_rate,
               len(reference) // r_channels))
        return 1
    differing, flushed, shown = 0, 0, 0
    for i, (e, r) in enumerate(zip(export, reference)):
        if e == r:
            continue
        if e == 0.0 and abs(r) < FLT_MIN:
            flushed += 1
            continue
        differing += 1
        if shown < 5:
            shown += 1
            print('  frame %d channel %d: export %r, reference %r' % (i // e_channels, i % e_channels, e, r))
    frames = len(export) // e_channels
    print('compare_wav: %d frames, %d samples differ, %d subnormals flushed' % (frames, differing, flushed))
    return 1 if differing else 0


if __name__ == '__main__':
    sys.exit(main())
