// A run of mixed notes, sampled, saw and sine bass, rendered one after
// another in recorded order over a range of loop frames: the same floats as
// each note's own kernel in turn (voice_kernels.h), with the sampled and saw
// notes' voices computed side by side in lanes first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "tarvoku/stem_buffers.h"
#include "voices/voice_kernels.h"

namespace tarvoku::detail {

// One note of a run, with the table it reads (saw coefficients or sine
// sweep), if any, and its state at the range start when it began before it
// (`resume` as for the note kernels). The event is never null.
struct RunSample {
  const SampleVoiceEvent* event = nullptr;
  const SampleState* resume = nullptr;
};
struct RunSaw {
  const SupersawEvent* event = nullptr;
  const float* table = nullptr;
  const SawState* resume = nullptr;
};
struct RunSine {
  const SineBassEvent* event = nullptr;
  const float* table = nullptr;
  const SineState* resume = nullptr;
};
using RunNote = std::variant<RunSample, RunSaw, RunSine>;

// Notes voiced together at most. Runs of long notes fill their rows first;
// runs of short ones (a busy drum part) give the lanes this many at once.
inline constexpr std::size_t kRunNotes = 192;

// Memory a run works in, kept by the caller from one run to the next over
// one range. Where the buffers still hold an earlier render's floats
// (StemBuffers::zero_in_replay), each is zeroed only just ahead of the first
// note that writes there, while those frames are about to be read anyway:
// `zeroed_to` says how far (a loop frame per stem, the send last).
// Its rows and idle row are one block, taken from the buffers' replay
// scratch on the first run and given back when the range is over.
struct RunScratch {
  RunScratch() = default;
  RunScratch(const RunScratch&) = delete;
  RunScratch& operator=(const RunScratch&) = delete;
  ~RunScratch();

  ReplayScratch* shelf = nullptr;
  std::unique_ptr<float[]> block;
  float* rows = nullptr;
  float* idle_row = nullptr;
  bool zeroing = false;
  std::array<std::uint64_t, kStemCount + 1> zeroed_to{};
};

// Before the first run over `range`, and after the last (which zeroes what
// no note reached).
void start_voice_runs(const StemBuffers& buffers, FrameRange range, RunScratch& scratch);
void finish_voice_runs(StemBuffers& buffers, FrameRange range, RunScratch& scratch);

void render_voice_run(StemBuffers& buffers, std::span<const RunNote> notes, FrameRange range,
                      RunScratch& scratch);

}  // namespace tarvoku::detail
