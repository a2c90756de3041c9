#!/usr/bin/python3
"""Contact sheet of the sample set: one labelled spectrogram per recording.

    tools/contact_sheet.py WAV_DIR MANIFEST OUT.png [--only NAME] [--pitch]

WAV_DIR holds the forge's NN_name.wav files (tarvoku_forge --wav-dir).
--only draws just the recordings of one name, larger; --pitch overlays a
pitch track (for the sung chops), in MIDI notes on a right-hand axis.
"""
import argparse
import glob
import math
import os

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
from scipy.io import wavfile
from scipy.signal import spectrogram


def read_manifest(path):
    rows = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4:
                rows.append((fields[0], float(fields[1]), int(fields[2]), int(fields[3])))
    return rows


def pitch_track(x, rate, hop=320, window=1024, lo=50.0, hi=1000.0):
    """Per-frame MIDI pitch by the NSDF's highest peak; NaN where unvoiced."""
    times, pitches = [], []
    min_lag, max_lag = int(rate / hi), int(rate / lo)
    for start in range(0, len(x) - window - max_lag, hop):
        seg = x[start:start + window + max_lag].astype(np.float64)
        a = seg[:window]
        if np.sqrt(np.mean(a * a)) < 0.02:
            times.append((start + window / 2) / rate)
            pitches.append(np.nan)
            continue
        nsdf = np.empty(max_lag + 1)
        for lag in range(min_lag - 1, max_lag + 1):
            b = seg[lag:lag + window]
            nsdf[lag] = 2 * np.dot(a, b) / (np.dot(a, a) + np.dot(b, b))
        region = nsdf[min_lag:max_lag]
        peaks = [i for i in range(1, len(region) - 1) if region[i] > region[i - 1] and region[i] >= region[i + 1]]
        best = None
        if peaks:
            top = max(region[i] for i in peaks)
            for i in peaks:  # the first peak near the top: the period, not a multiple
                if region[i] >= 0.9 * top:
                    best = i
                    break
        times.append((start + window / 2) / rate)
        if best is None or region[best] < 0.6:
            pitches.append(np.nan)
        else:
            period = best + min_lag
            pitches.append(69 + 12 * math.log2(rate / period / 440.0))
    return np.array(times), np.array(pitches)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wav_dir")
    parser.add_argument("manifest")
    parser.add_argument("out")
    parser.add_argument("--only")
    parser.add_argument("--pitch", action="store_true")
    args = parser.parse_args()

    rows = read_manifest(args.manifest)
    files = sorted(glob.glob(os.path.join(args.wav_dir, "[0-9][0-9]_*.wav")))
    chosen = [(i, r) for i, r in enumerate(rows) if args.only is None or r[0] == args.only]
    cols = 8 if args.only is None else 3
    rows_n = math.ceil(len(chosen) / cols)
    width = 3.2 if args.only is None else 6.0
    fig, axes = plt.subplots(rows_n, cols, figsize=(cols * width, rows_n * width * 0.62), squeeze=False)
    for ax in axes.flat:
        ax.axis("off")
    for ax, (index, (name, root, _, length)) in zip(axes.flat, chosen):
        path = files[index]
        rate, x = wavfile.read(path)
        x = x.astype(np.float64) / 32768.0
        f, t, s = spectrogram(x, rate, window="hann", nperseg=1024, noverlap=768, mode="magnitude")
        db = 20 * np.log10(s + 1e-9)
        ax.axis("on")
        ax.pcolormesh(t, f / 1000.0, db, vmin=db.max() - 90, vmax=db.max(), shading="auto", cmap="magma")
        ax.set_ylim(0, 16)
        label = f"{index:02d} {name}" + (f"  root {root:.2f}" if root > 0 else "")
        ax.set_title(f"{label}  {length / rate:.2f} s", fontsize=9)
        ax.tick_params(labelsize=6)
        if args.pitch:
            times, pitches = pitch_track(x, rate)
            twin = ax.twinx()
            twin.plot(times, pitches, color="cyan", linewidth=1.2)
            twin.set_ylim(54, 76)
            twin.set_yticks([59, 62, 64, 66, 67, 69, 71])
            twin.set_yticklabels(["B3", "D4", "E4", "F#4", "G4", "A4", "B4"], fontsize=6)
            twin.grid(axis="y", color="white", alpha=0.25)
    fig.suptitle("Tarvo-Ku sample set: spectrograms 0-16 kHz, 90 dB range", fontsize=14)
    fig.tight_layout(rect=(0, 0, 1, 0.98))
    fig.savefig(args.out, dpi=60 if args.only is None else 80)


if __name__ == "__main__":
    main()
