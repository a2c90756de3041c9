// A beat's placed notes as a Standard MIDI File (format 1, 960 ticks per
// quarter note): a conductor track with the beat's name, 4/4, its minor key,
// its tempo and a marker at every section of the form, then one track per
// stem, Music and Voice split per instrument, drums on channel 10 with
// General MIDI keys, pitched parts with General MIDI programs. Reads the
// events generate_beat keeps; renders nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"

namespace tarvoku {

inline constexpr std::uint32_t kMidiTicksPerQuarter = 960;
inline constexpr std::uint8_t kMidiDrumChannel = 9;  // channel 10 as musicians count

struct MidiNote {
  std::uint64_t tick = 0;
  std::uint64_t duration = 0;  // ticks, at least 1
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;  // 1..127
};

struct MidiProgram {
  std::uint8_t channel = 0;
  std::uint8_t program = 0;
};

struct MidiTrack {
  std::string name;
  std::uint32_t stem = 0;
  std::vector<MidiProgram> programs;  // one per pitched channel the track uses
  std::vector<MidiNote> notes;        // by tick, then channel and key
};

struct MidiMarker {
  std::uint64_t tick = 0;
  std::string name;
};

inline constexpr std::uint64_t kMidiTicksPerBar = 4 * kMidiTicksPerQuarter;  // 4/4

struct MidiSong {
  double tempo = 120.0;           // BPM
  std::uint64_t length_ticks = 0; // the loop: every note ends by then
  std::string title;              // ASCII: "Orchestra, Bb minor"
  std::int32_t key_signature = 0; // of the minor key: sharps above 0, flats below
  std::vector<MidiMarker> markers;  // by tick, each before length_ticks
  std::vector<MidiTrack> tracks;  // in stem order; stems without notes keep an empty track
};

// Tick of a loop frame: round(frame * 960 * tempo / (60 * rate)).
std::uint64_t frame_to_tick(std::uint64_t frame, double tempo, double sample_rate);

// The song of a beat generated with RenderOptions::keep_events. Its sample
// events point into the bank it was made with, which must still be alive.
MidiSong midi_song(const GeneratedBeat& beat);

std::vector<std::uint8_t> midi_file_bytes(const MidiSong& song);

}  // namespace tarvoku
