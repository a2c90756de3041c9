#!/usr/bin/env python3
"""Reads MIDI files written by tarvo-ku with mido, a MIDI library written
apart from ours: the conductor's meter, key and section markers must agree
with what `tarvo-ku info --json` says, and every note must end in the loop.

Usage: midi_read_by_mido.py TARVO_KU SCRATCH_DIR. Exits 77 (skipped) when
mido is not installed."""
import json
import os
import subprocess
import sys

try:
    import mido
except ImportError:
    print("mido is not installed (Debian: python3-mido)")
    sys.exit(77)

# One beat in a flat key, one in a sharp key, one of the examples of F minor.
BEATS = [
    ["--sound", "orchestra", "--beat", "3"],
    ["--sound", "industrial", "--beat", "5"],
    ["--sound", "gospel", "--beat", "42"],
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def timed(track):
    tick = 0
    for message in track:
        tick += message.time
        yield tick, message


def read_beat(cli, scratch, args):
    label = " ".join(args)
    info = json.loads(subprocess.run([cli, "info", *args, "--rate", "8000", "--json"],
                                     check=True, capture_output=True, text=True).stdout)
    path = os.path.join(scratch, "mido-check.mid")
    subprocess.run([cli, "midi", *args, "--rate", "8000", "--midi", path],
                   check=True, capture_output=True)
    midi = mido.MidiFile(path)
    os.remove(path)
    check(midi.type == 1, f"{label}: type {midi.type}")
    per_bar = 4 * midi.ticks_per_beat
    loop_end = info["bars"] * per_bar

    conductor = list(timed(midi.tracks[0]))
    meters = [(t, m.numerator, m.denominator) for t, m in conductor if m.type == "time_signature"]
    check(meters == [(0, 4, 4)], f"{label}: time signatures {meters}")
    # mido names a minor key signature "Bbm", "F#m".
    wanted_key = info["title"].replace(" minor", "m")
    keys = [(t, m.key) for t, m in conductor if m.type == "key_signature"]
    check(keys == [(0, wanted_key)], f"{label}: key signatures {keys}, wanted {wanted_key}")
    names = [m.name for t, m in conductor if m.type == "track_name"]
    check(len(names) == 1 and names[0].endswith(", " + info["title"]),
          f"{label}: conductor named {names}")
    markers = [(t, m.text) for t, m in conductor if m.type == "marker"]
    wanted_markers = [((s["first_bar"] - 1) * per_bar, s["name"]) for s in info["sections"]]
    check(markers == wanted_markers, f"{label}: markers {markers}, wanted {wanted_markers}")

    notes = 0
    for track in midi.tracks[1:]:
        sounding = {}
        for tick, message in timed(track):
            if message.type == "note_on" and message.velocity > 0:
                key = (message.channel, message.note)
                check(key not in sounding, f"{label}: {track.name} overlaps {key} at {tick}")
                sounding[key] = tick
                notes += 1
            elif message.type in ("note_off", "note_on"):
                key = (message.channel, message.note)
                check(key in sounding, f"{label}: {track.name} releases silent {key} at {tick}")
                sounding.pop(key, None)
                check(tick <= loop_end, f"{label}: {track.name} note ends at {tick}")
        check(not sounding, f"{label}: {track.name} leaves {sorted(sounding)} sounding")
    check(notes > 0, f"{label}: no notes")


def main():
    cli, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    for args in BEATS:
        read_beat(cli, scratch, args)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
