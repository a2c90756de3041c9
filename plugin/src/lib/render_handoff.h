// The records that pass between the audio thread and the render worker, and
// the one-entry slot between them.
//
// Who touches what:
// - RenderRequest: a value, copied freely by every thread.
// - RenderedBeat: built on the worker, then owned by exactly one place at a
//   time: the slot, the instance's current beat, its outgoing beat while
//   that fades out, back in the slot (or handed to the worker to free), and
//   finally freed on the worker (or when the instance is destroyed).
// - ResultSlot: both the worker and the audio thread only ever try its lock
//   (the worker retries until it gets it), so nobody sleeps on it and the
//   audio thread's unlock never has a sleeper to wake (a system call). Only
//   an offline bounce blocks on it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tarvoku/stem_buffers.h"  // kStemCount: the engine's stems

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
  // The ticket of the last render that failed (out of memory, for one; 0:
  // none), so that an offline bounce waiting for it stops waiting. Guarded
  // by mutex.
  std::uint64_t failed_ticket = 0;
  // Signalled after each publication or failure; only an offline bounce
  // waits on it.
  std::condition_variable published;
  // Set when the owning instance goes away: queued renders for it are
  // skipped and a running one stops at its next safe point.
  std::atomic<bool> abandoned{false};
  // The ticket of the latest request posted for this slot (audio thread):
  // a queued render with an older ticket can never be adopted and is skipped.
  std::atomic<std::uint64_t> latest_ticket{0};
};

// Worker thread: swaps `beat` into the slot and frees what it held, after
// the lock is released.
void publish_beat(ResultSlot& slot, std::unique_ptr<RenderedBeat> beat);

// Worker thread: records that the render posted with `ticket` failed.
void publish_failure(ResultSlot& slot, std::uint64_t ticket);

// Audio thread, never waits: when the slot holds a beat for `wanted` and
// `current` is not already one, the slot's beat becomes `current`, the old
// current becomes `outgoing` (to fade out while the new one fades in) and
// what `outgoing` held is parked in the slot. Returns true on a swap.
bool try_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                    std::unique_ptr<RenderedBeat>& current, std::unique_ptr<RenderedBeat>& outgoing);

// The same exchange, but waits up to `timeout` for a beat for `wanted` to be
// published (or its render to fail). Only an offline bounce may wait like this.
bool wait_and_adopt_beat(ResultSlot& slot, const RenderRequest& wanted,
                         std::unique_ptr<RenderedBeat>& current,
                         std::unique_ptr<RenderedBeat>& outgoing, std::chrono::milliseconds timeout);

// Audio thread, never waits: parks `beat` in the slot when the slot is free
// and empty. False (and `beat` kept) otherwise.
bool try_park_beat(ResultSlot& slot, std::unique_ptr<RenderedBeat>& beat);

}  // namespace tarvoku
