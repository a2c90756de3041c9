// The render target of one beat: the stems, the send bus and the mixdown's
// scratch, with the flag that stops a render no longer wanted. The composer
// records the beat's notes (voice_events.h); render_voice_events()
// (voice_replay.h) replays them into these buffers, each thread over its own
// range of frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "tarvoku/sample_bank.h"
#include "tarvoku/voice_events.h"

namespace tarvoku {

// A table the voice replay worked out (saw coefficients for a cutoff and
// env amount, or the sine bass's pitch sweep): a function of the note's
// frame alone, kept for a later render at the same rate to read instead of
// working it out again.
struct VoiceTable {
  bool sweep = false;
  float cutoff = 0.0f;  // of a saw table
  float env_amount = 0.0f;
  float sample_rate = 0.0f;
  std::vector<float> values;  // its first frames
};

// The blocks of memory the voice replay's ranges voice their notes into,
// each held by one range at a time and handed on to the next, and through a
// workspace to the next render: a fresh block costs a page fault and a
// zeroing for every page it uses. The blocks hold nothing from one range to
// the next.
class ReplayScratch {
 public:
  // A block kept from before, or none.
  std::unique_ptr<float[]> take();
  // Keeps `block` for the next taker, up to kKept of them; frees any more.
  void give_back(std::unique_ptr<float[]> block) noexcept;

  // Enough for the ranges of a render on a few threads, where the faults
  // would add to the render's time; a render on many threads takes what it
  // needs beyond them fresh, its faults spread over the threads.
  static constexpr std::size_t kKept = 4;

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<float[]>> blocks_;
};

struct StemBuffers {
  std::array<std::vector<float>, kStemCount> stems;  // 2 * loop_frames each, interleaved
  std::vector<float> send;                            // the effect-send bus, same layout
  // The mixdown's scratch, used when it already has the length it needs
  // (2 * loop_frames and loop_frames): the reverb return and the ducking.
  std::vector<float> reverb_return;
  std::vector<float> duck;
  std::vector<std::uint64_t> kick_frames;
  // The tables of an earlier render (a workspace's); the replay leaves its
  // own there.
  std::vector<VoiceTable> voice_tables;
  // Where the replay's ranges take their blocks (none: each range its own);
  // copies of the buffers share it.
  std::shared_ptr<ReplayScratch> replay_scratch;
  const SampleBank* bank = nullptr;
  std::uint64_t loop_frames = 0;
  float sample_rate = 0.0f;
  // When set, the caller may raise it to say the render is no longer wanted:
  // the render then stops at its next check (throw_if_stopped).
  const std::atomic<bool>* stop = nullptr;
  // Composing without stems (only the notes are wanted): the notes get the
  // loop's room as if the buffers were there.
  bool notes_only = false;
  // The stems and the send hold a previous render's floats: the replay
  // zeroes each of its ranges just before adding its notes there, while
  // the memory is about to be used (render_voice_events).
  bool zero_in_replay = false;
};

// What a render stopped through StemBuffers::stop throws.
struct RenderStopped : std::exception {
  const char* what() const noexcept override { return "render stopped"; }
};

// A safe point: between stages, and at the start of tasks that no other task
// waits for (see parallel_for).
inline void throw_if_stopped(const StemBuffers& buffers) {
  if (buffers.stop != nullptr && buffers.stop->load(std::memory_order_relaxed)) throw RenderStopped();
}

// Memory a caller keeps from one render to the next, so that a render
// reuses warm pages instead of faulting in and zeroing fresh ones. The stems
// move out with each beat; recycle_stems() hands a finished beat's back.
struct RenderWorkspace {
  std::array<std::vector<float>, kStemCount> stems;
  std::vector<float> send;
  std::vector<float> reverb_return;
  std::vector<float> duck;
  std::vector<VoiceTable> voice_tables;
  std::shared_ptr<ReplayScratch> replay_scratch;
};

void recycle_stems(RenderWorkspace& workspace,
                   std::array<std::vector<float>, kStemCount>&& stems);

// `threads` (0: one per core) zero the buffers side by side: for a long loop
// at a high rate that is a hundred megabytes or more of fresh pages. With a
// workspace the buffers take its memory (and leave it empty). With
// `zero_in_replay`, memory the workspace already had is left for the voice
// replay to zero (StemBuffers::zero_in_replay); only the replay may then
// write the stems and the send.
StemBuffers make_stem_buffers(const SampleBank& bank, std::uint64_t loop_frames, float sample_rate,
                              unsigned threads = 1, RenderWorkspace* workspace = nullptr,
                              bool zero_in_replay = false);

// Frames a recorded event actually sounds (after the loop end and the region
// end cut it short).
std::uint64_t sounded_frames(const StemBuffers& buffers, const VoiceEvent& event);

// Removes the notes that sound no frame in `buffers` (past the loop end, or
// of no length): they are not part of the beat.
void drop_silent_notes(const StemBuffers& buffers, std::vector<VoiceEvent>& events);

}  // namespace tarvoku
