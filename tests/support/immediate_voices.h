// The voices' plain reference: every note rendered into the whole loop the
// moment it is placed, one after another. The engine records the notes and
// replays them over frame ranges on several threads; tests hold that to
// this.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "compose/composition.h"
#include "tarvoku/stem_buffers.h"
#include "voices/voice_kernels.h"

namespace tarvoku::test {

inline void render_now(StemBuffers& b, const VoiceEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
          detail::render_sample_event(b, e, detail::whole_loop(b));
        } else if constexpr (std::is_same_v<E, SupersawEvent>) {
          detail::render_supersaw_event(b, e, detail::whole_loop(b));
        } else {
          detail::render_sine_bass_event(b, e, detail::whole_loop(b));
        }
      },
      event);
}

// A composition placing into the bank of `b`, at its rate.
inline Composition composing_for(const StemBuffers& b, BeatRng rng = {}) {
  Composition c;
  c.bank = b.bank;
  c.timing.sample_rate = b.sample_rate;
  c.voice_rng = rng;
  return c;
}

// Renders what `c` placed since the last call, in order.
inline void render_placed(StemBuffers& b, Composition& c) {
  for (const VoiceEvent& e : c.events) render_now(b, e);
  c.events.clear();
}

inline void render_sample(StemBuffers& b, std::uint32_t stem, std::uint64_t sample_offset,
                          std::uint64_t sample_length, std::uint64_t start_frame, float semitones,
                          const SampleNote& note) {
  Composition c = composing_for(b);
  place_sample(c, stem, sample_offset, sample_length, start_frame, semitones, note);
  render_placed(b, c);
}

inline void render_named_sample(StemBuffers& b, std::uint32_t stem, std::string_view name,
                                std::uint64_t variant, std::uint64_t start_frame, float semitones,
                                const SampleNote& note) {
  Composition c = composing_for(b);
  place_named_sample(c, stem, name, variant, start_frame, semitones, note);
  render_placed(b, c);
}

inline void render_pitched_sample(StemBuffers& b, std::uint32_t stem, std::string_view name,
                                  std::uint64_t start_frame, float pitch, const SampleNote& note) {
  Composition c = composing_for(b);
  place_pitched_sample(c, stem, name, start_frame, pitch, note);
  render_placed(b, c);
}

// Draws the note's start phases from `rng`, as placing it does.
inline void render_supersaw(StemBuffers& b, BeatRng& rng, std::uint32_t stem,
                            std::uint64_t start_frame, float pitch, const SawNote& note) {
  Composition c = composing_for(b, rng);
  place_supersaw(c, stem, start_frame, pitch, note);
  rng = c.voice_rng;
  render_placed(b, c);
}

inline void render_sine_bass(StemBuffers& b, std::uint64_t start_frame, float pitch,
                             const SineBassNote& note) {
  Composition c = composing_for(b);
  place_sine_bass(c, start_frame, pitch, note);
  render_placed(b, c);
}

}  // namespace tarvoku::test
