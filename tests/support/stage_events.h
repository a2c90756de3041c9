// A fixture for the composing stages: one bar's inputs, the composition the
// stage writes into, and its notes flattened for inspection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "compose/composition.h"
#include "tarvoku/voice_events.h"

namespace tarvoku::test {

// One placed note, whatever voice placed it.
struct PlacedNote {
  std::string voice;  // the sample name, or "saw" / "sine"
  std::uint32_t stem = 0;
  std::uint64_t start = 0;
  float pitch = 0.0f;      // root + semitones for samples; 0 root for unpitched
  float semitones = 0.0f;  // samples only
  float seconds = 0.0f;
  float gain = 0.0f;
  float pan = 0.0f;
  float send = 0.0f;
  float cutoff = 0.0f;
  const SampleEntry* entry = nullptr;
};

inline PlacedNote flatten(const VoiceEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        PlacedNote n;
        if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
          n.voice = e.entry != nullptr ? e.entry->name : "?";
          n.stem = e.stem;
          n.start = e.start_frame;
          n.semitones = e.semitones;
          n.pitch = (e.entry != nullptr ? e.entry->root_pitch : 0.0f) + e.semitones;
          n.seconds = e.note.max_seconds;
          n.gain = e.note.gain;
          n.pan = e.note.pan;
          n.send = e.note.send;
          n.cutoff = e.note.cutoff;
          n.entry = e.entry;
        } else if constexpr (std::is_same_v<E, SupersawEvent>) {
          n.voice = "saw";
          n.stem = e.stem;
          n.start = e.start_frame;
          n.pitch = e.pitch;
          n.seconds = e.note.seconds;
          n.gain = e.note.gain;
          n.send = e.note.send;
          n.cutoff = e.note.cutoff;
        } else {
          n.voice = "sine";
          n.stem = kBassStem;
          n.start = e.start_frame;
          n.pitch = e.pitch;
          n.seconds = e.note.seconds;
          n.gain = e.note.gain;
        }
        return n;
      },
      event);
}

// Bars of one style at a fixed tempo, with every voice recording its notes.
struct StageBench {
  StageBench(const SampleBank& bank, Style style, float sample_rate = 8000.0f, float tempo = 90.0f,
             std::uint32_t rng_state = 0x2545F491u)
  {
    plan.style = style;
    plan.tempo = tempo;
    plan.seconds_per_beat = 60.0f / tempo;
    plan.loop_frames = loop_frames_of(sample_rate, tempo);
    comp.bank = &bank;
    comp.timing = {sample_rate, plan.seconds_per_beat, profile_of(style).swing};
    comp.voice_rng = BeatRng{rng_state};
  }

  static std::uint64_t loop_frames_of(float sample_rate, float tempo) {
    return static_cast<std::uint64_t>(static_cast<double>(sample_rate) * 5760.0 /
                                          static_cast<double>(tempo) +
                                      0.5);
  }

  BarHarmony harmony_for(std::uint64_t bar, Voicing voicing = kInitialVoicing,
                         float bass_note = 28.0f) const {
    BarHarmony h;
    h.voicing = voicing;
    h.bass_note = bass_note;
    h.bar_start_frame = step_frame(comp.timing, bar, 0.0f, false);
    return h;
  }

  // The notes one call placed, in the order it placed them.
  template <typename Stage>
  std::vector<PlacedNote> run(Stage stage, std::uint64_t bar, const BarHarmony& harmony) {
    events.clear();
    stage(bar, plan, harmony, comp);
    std::vector<PlacedNote> notes;
    for (const VoiceEvent& e : events) notes.push_back(flatten(e));
    return notes;
  }

  // How many draws separate two states of the stream (up to `limit`), or -1.
  static int draws_between(BeatRng before, BeatRng after, int limit = 1000) {
    for (int n = 0; n <= limit; ++n) {
      if (before.state == after.state) return n;
      before.next_u32();
    }
    return -1;
  }

  BeatPlan plan;
  Composition comp;
  std::vector<VoiceEvent>& events = comp.events;
};

// The notes one voice placed, in order.
inline std::vector<PlacedNote> only(const std::vector<PlacedNote>& notes, const std::string& voice) {
  std::vector<PlacedNote> out;
  std::copy_if(notes.begin(), notes.end(), std::back_inserter(out),
               [&](const PlacedNote& n) { return n.voice == voice; });
  return out;
}

}  // namespace tarvoku::test
