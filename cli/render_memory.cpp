// Sizing batches and keeping, touching and dropping the renderer's buffers.
#include "render_memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "tarvoku/parallel.h"

namespace tarvoku::cli {

namespace {

// Each beat holds its stems, its mix and the limiter's buffers, about 100
// bytes a frame and up to 96 s of frames (24 bars at 60 BPM): some 440 MB
// at 48 kHz. A batch keeps to this much.
constexpr double kBatchMemoryBytes = 4.0 * 1024 * 1024 * 1024;
constexpr double kBytesPerBeatSecondAndHertz = 96.0 * 100.0;

thread_local RenderWorkspace t_workspace;

}  // namespace

unsigned beats_at_once(std::uint32_t sample_rate, std::size_t count) {
  const double per_beat = kBytesPerBeatSecondAndHertz * double(sample_rate);
  const auto by_memory = unsigned(std::max(1.0, std::floor(kBatchMemoryBytes / per_beat)));
  return std::max(1u, std::min<unsigned>({resolve_threads(0), by_memory,
                                          unsigned(std::min<std::size_t>(count, 9999))}));
}

unsigned threads_per_beat(unsigned beats) {
  if (beats <= 1) return 0;
  return std::max(1u, (resolve_threads(0) + beats - 1) / beats);
}

RenderWorkspace& thread_workspace() { return t_workspace; }

SampleBank load_bank_with_buffers_for(const BeatRequest& request) {
  SampleBank bank;
  RenderWorkspace& workspace = t_workspace;  // the caller's, whichever thread runs the task
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) {
      bank = load_sample_bank();
      return;
    }
    const std::array<std::vector<float>*, kStemCount + 3> buffers = {
        &workspace.stems[0], &workspace.stems[1],        &workspace.stems[2], &workspace.stems[3],
        &workspace.send,     &workspace.reverb_return, &workspace.duck};
    try {
      BeatRng rng;
      const std::size_t frames = plan_beat(load_sample_entries(), request, rng).loop_frames;
      parallel_for(buffers.size(), 0, [&](std::size_t k) {
        buffers[k]->assign(buffers[k] == &workspace.duck ? frames : 2 * frames, 0.0f);
      });
    } catch (const std::bad_alloc&) {
      // Only a head start: the render asks for its memory again and says
      // so if it is not there.
      for (std::vector<float>* b : buffers) std::vector<float>().swap(*b);
    }
  });
  return bank;
}

void keep_until_exit(std::array<std::vector<float>, kStemCount>&& stems, std::vector<float>&& mix,
                     std::unique_ptr<float[]>&& plain_mix) {
  static std::array<std::vector<float>, kStemCount> kept_stems;
  static std::vector<float> kept_mix;
  static std::unique_ptr<float[]> kept_plain_mix;
  kept_stems = std::move(stems);
  kept_mix = std::move(mix);
  kept_plain_mix = std::move(plain_mix);
}

}  // namespace tarvoku::cli
