// The render target of a beat: its buffers, made or taken from a workspace,
// and the room each recorded note has in them.
#include "tarvoku/stem_buffers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "tarvoku/parallel.h"
#include "voices/voice_kernels.h"

namespace tarvoku {

// Prepares the memory a render adds its notes into, either fresh or taken over from a workspace,
// and works out how much of a note fits in it. make_stem_buffers comes first, because room_after
// measures the vectors it has sized. The per-voice frame counts behind sounded_frames are limited
// by that room, and drop_silent_notes removes the events whose count is 0. Between renders
// recycle_stems hands the stems' memory back to the workspace for the next call, while
// ReplayScratch lends blocks out under a lock.
StemBuffers make_stem_buffers(const SampleBank& bank, std::uint64_t loop_frames, float sample_rate,
                              unsigned threads,
                              RenderWorkspace* workspace, bool zero_in_replay) {
  StemBuffers buffers;
  if (workspace != nullptr) {
    buffers.stems = std::move(workspace->stems);
    buffers.send = std::move(workspace->send);
    buffers.reverb_return = std::move(workspace->reverb_return);
    buffers.duck = std::move(workspace->duck);
    buffers.voice_tables = std::move(workspace->voice_tables);
    buffers.replay_scratch = std::move(workspace->replay_scratch);
    // Sized here, off the mixdown's critical path; the mixdown overwrites them.
    buffers.reverb_return.resize(2 * loop_frames);
    buffers.duck.resize(loop_frames);
  }
  const std::size_t floats = 2 * loop_frames;
  std::array<std::vector<float>*, kStemCount + 1> zeroed{&buffers.stems[0], &buffers.stems[1],
                                                          &buffers.stems[2], &buffers.stems[3],
                                                          &buffers.send};
  // Capacity is what counts: a resize within it allocates nothing. One buffer that is too small
  // sends all five down the fresh route.
  bool warm = true;
  for (const std::vector<float>* v : zeroed) warm = warm && v->capacity() >= floats;
  if (!warm) {
    // On several threads the page faults of fresh buffers overlap.
    parallel_for(zeroed.size(), threads, [&](std::size_t k) { zeroed[k]->assign(floats, 0.0f); });
  } else if (zero_in_replay) {
    // A resize leaves the samples of the last render in place, so the flag must go with it: the
    // stems and send still have to be zeroed before notes are added.
    for (std::vector<float>* v : zeroed) v->resize(floats);
    buffers.zero_in_replay = true;
  } else {
    // Memory already in place: zeroed in blocks, all buffers over all threads.
    for (std::vector<float>* v : zeroed) v->resize(floats);
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    // For 300000 frames, 600000 floats make 3 blocks per buffer and 15 tasks; task 7 is block 1 of
    // buffer 2, floats 262144 up to 524288. The last block stops at `floats`.
    const std::size_t blocks = (floats + kBlock - 1) / kBlock;
    parallel_for(zeroed.size() * blocks, threads, [&](std::size_t task) {
      float* data = zeroed[task / blocks]->data();
      const std::size_t begin = (task % blocks) * kBlock;
      std::fill(data + begin, data + std::min(floats, begin + kBlock), 0.0f);
    });
  }
  if (!buffers.replay_scratch) buffers.replay_scratch = std::make_shared<ReplayScratch>();
  // Kept by address, so the bank has to outlive the buffers.
  buffers.bank = &bank;
  buffers.loop_frames = loop_frames;
  buffers.sample_rate = sample_rate;
  return buffers;
}

// Null when nothing is kept; the caller then has to find a block of its own.
std::unique_ptr<float[]> ReplayScratch::take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (blocks_.empty()) return nullptr;
  std::unique_ptr<float[]> block = std::move(blocks_.back());
  blocks_.pop_back();
  return block;
}

void ReplayScratch::give_back(std::unique_ptr<float[]> block) noexcept {
  if (!block) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // A block beyond kKept is freed as the parameter goes out of scope.
  if (blocks_.size() >= kKept) return;
  try {
    blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    // Not kept: freed here.
  }
}

void recycle_stems(RenderWorkspace& workspace,
                   std::array<std::vector<float>, kStemCount>&& stems) {
  for (std::size_t s = 0; s < kStemCount; ++s) {
    // The larger memory wins; a smaller vector stays with the caller.
    if (stems[s].capacity() > workspace.stems[s].capacity()) workspace.stems[s] = std::move(stems[s]);
  }
}

namespace detail {

std::uint64_t room_after(const StemBuffers& buffers, std::uint32_t stem,
                         std::uint64_t start_frame) {
  if (stem >= kStemCount) return 0;
  // With notes_only the loop's length alone counts, so the buffers need not be sized. Otherwise
  // the send bus limits the room too, since voices write it at the same offsets as the stem.
  const std::uint64_t frames =
      buffers.notes_only ? buffers.loop_frames
                         : std::min({buffers.loop_frames, buffers.stems[stem].size() / 2,
                                     buffers.send.size() / 2});
  // Compared before subtracting, as the unsigned difference would wrap for a start past the end.
  return start_frame < frames ? frames - start_frame : 0;
}

}  // namespace detail

std::uint64_t sounded_frames(const StemBuffers& buffers, const VoiceEvent& event) {
  return std::visit(
      [&](const auto& e) -> std::uint64_t {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
          return detail::sample_event_frames(buffers, e);
        } else if constexpr (std::is_same_v<E, SupersawEvent>) {
          return detail::supersaw_event_frames(buffers, e);
        } else {
          return detail::sine_bass_event_frames(buffers, e);
        }
      },
      event);
}

void drop_silent_notes(const StemBuffers& buffers, std::vector<VoiceEvent>& events) {
  std::erase_if(events, [&](const VoiceEvent& e) { return sounded_frames(buffers, e) == 0; });
}

}  // namespace tarvoku
