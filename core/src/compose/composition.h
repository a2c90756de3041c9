// What the composer writes into: the beat's timing, the voices' random
// stream, and the notes and kick hits it places, in order. The voices render
// the notes later (render_voice_events), from these records alone.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "tarvoku/harmony.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/voice_events.h"

namespace tarvoku {

struct Composition {
  const SampleBank* bank = nullptr;
  BeatTiming timing;
  BeatRng voice_rng;
  std::vector<VoiceEvent> events;
  std::vector<std::uint64_t> kick_frames;  // where the kicks fall, for the ducking
};

// A sampled note from a region of the bank.
void place_sample(Composition& c, std::uint32_t stem, std::uint64_t sample_offset,
                  std::uint64_t sample_length, std::uint64_t start_frame, float semitones,
                  const SampleNote& note);

// Variant `variant` (modulo their number) of the entries with that name;
// nothing when there is none.
void place_named_sample(Composition& c, std::uint32_t stem, std::string_view name,
                        std::uint64_t variant, std::uint64_t start_frame, float semitones,
                        const SampleNote& note);

// The entry of that name whose root is nearest `pitch`, shifted to it;
// nothing when there is none.
void place_pitched_sample(Composition& c, std::uint32_t stem, std::string_view name,
                          std::uint64_t start_frame, float pitch, const SampleNote& note);

// Draws the note's five start phases from c.voice_rng, first thing.
void place_supersaw(Composition& c, std::uint32_t stem, std::uint64_t start_frame, float pitch,
                    const SawNote& note);

// On the Bass stem.
void place_sine_bass(Composition& c, std::uint64_t start_frame, float pitch,
                     const SineBassNote& note);

}  // namespace tarvoku
