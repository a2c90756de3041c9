// The records that pass between the audio thread and the render worker, and
// the one-entry slot between them.
//
// Who touches what:
// - RenderRequest: a value, copied freely by every thread.
// - RenderedBeat: built on the worker, then owned by exactly one place at a
//   time: the slot, the instance's current beat, back in the slot, and
//   finally freed on the worker (or when the instance is destroyed).
// - ResultSlot: the worker locks it (blocking) only to exchange one pointer;
//   the audio thread only ever tries the lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "stem_buffers.h"  // kStemCount: the engine's stems

namespace tarvoku {

struct RenderRequest {
  std::uint64_t style_selector = 0;
  std::uint32_t beat_number = 0;
  float host_tempo = 0.0f;  // BPM; 0 or less when the host gives none
  float sample_rate = 0.0f;
};

// The identity of a beat. Floats compare exactly, so a NaN never matches.
constexpr bool operator==(const RenderRequest& a, const RenderRequest& b) {
  return a.style_selector == b.style_selector && a.beat_number == b.beat_number &&
         a.host_tempo == b.host_tempo && a.sample_rate == b.sample_rate;
}

struct RenderedBeat {
  // Each 2 * loop_frames floats, left/right interleaved, already normalised.
  std::array<std::vector<float>, kStemCount> stems;
  RenderRequest request;
  std::uint64_t loop_frames = 1;

  RenderedBeat();
  ~RenderedBeat();
  RenderedBeat(const RenderedBeat&) = delete;
  RenderedBeat& operator=(const RenderedBeat&) = delete;

  // Beats alive in the process, so leaks and double frees show in tests.
  static std::int64_t live_count();
};

// True when the beat keeps the invariants playback relies on.
bool is_playable(const RenderedBeat& beat);

struct ResultSlot {
  std::mutex mutex;
  std::unique_ptr<RenderedBeat> beat;  // guarded by mutex
  // Signalled after each publication; only an offline bounce waits on it.
  std::condition_variable published;
  // Set when the owning instance goes away: queued renders for it are skipped.
  std::atomic<bool> abandoned{false};
};

// Worker thread: swaps `beat` into the slot and frees what it held, after
// the lock is released.
void publish_beat(ResultSlot& slot, std::unique_ptr<RenderedBeat> beat);

// Audio thread, never waits: when the slot holds a beat for `wanted` and
// `current` is not already one, swaps them (the old beat is parked in the
// slot). Returns true on a swap.
bool try_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                    std::unique_ptr<RenderedBeat>& current);

// The same swap, but waits up to `timeout` for a beat for `wanted` to be
// published. Only an offline bounce may wait like this.
bool wait_and_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                         std::unique_ptr<RenderedBeat>& current,
                         std::chrono::milliseconds timeout);

}  // namespace tarvoku
