// The composer and renderer of one beat: setup, 24 bars, mixdown.
#pragma once

#include <array>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvoku/beat_description.h"
#include "tarvoku/beat_setup.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/stem_buffers.h"

namespace tarvoku {

struct RenderOptions {
  unsigned threads = 0;      // 0: one per usable core; the stems never depend on it
  bool keep_events = false;  // keep the placed notes in GeneratedBeat::events
  // When set and raised (from any thread), generate_beat gives up at its next
  // safe point by throwing RenderStopped. It never changes the stems.
  const std::atomic<bool>* stop = nullptr;
  // False: compose only, for the notes (kept as with keep_events); the
  // stems stay empty.
  bool render_audio = true;
  // When set, the render takes its buffers from here and leaves its scratch
  // here for the next one; the stems still move out into the beat.
  RenderWorkspace* workspace = nullptr;
};

struct GeneratedBeat {
  std::array<std::vector<float>, kStemCount> stems;  // 2 * loop_frames each
  std::uint64_t loop_frames = 0;
  std::uint32_t bars = kBarsPerLoop;
  float tempo = 0.0f;
  std::int32_t key_offset = 0;
  float sample_rate = 0.0f;
  std::string title;   // "<key> minor", in ASCII: "Bb minor"
  std::string chords;  // the progression's chords joined with " · ", ASCII names
  BeatPlan plan;
  std::vector<VoiceEvent> events;  // only with RenderOptions::keep_events
  std::vector<std::uint64_t> event_frames;  // frames each kept event sounded (sounded_frames)
};

// Throws RenderStopped when stopped, and what allocation throws (on any of
// its threads) when memory runs out; nothing of the render is left then.
GeneratedBeat generate_beat(const SampleBank& bank, const BeatRequest& request,
                            const RenderOptions& options = {});

// Scales all four stems by one gain so that their plain sum peaks at 0.7, on
// up to `threads` threads (0: one per usable core); the result does not
// depend on the count.
void normalize_stems(std::array<std::vector<float>, kStemCount>& stems, unsigned threads = 1);

// normalize_stems(), then mix_stems_into(stems, mix): the same floats, each
// block mixed while its stems are still in the cache from their scaling.
void normalize_stems_and_mix(std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                             unsigned threads = 1);

}  // namespace tarvoku
