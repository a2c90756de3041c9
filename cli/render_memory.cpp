// Sizing batches and keeping, touching and dropping the renderer's buffers.
#include "render_memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <utility>

#include "tarvoku/parallel.h"

namespace tarvoku::cli {

namespace {

// What a batch keeps to. A beat holds per frame its stems (32 bytes), the
// send bus and reverb return (16; the mix goes in the return once the
// render is done) and the ducking (4): 64 with room. Mastering or measuring
// adds a copy of the mix and the limiter's buffers (a mastered batch
// measured 104 to 120 bytes a frame in all), and FLAC quantises each file it
// writes to a copy of 32-bit integers.
constexpr double kBatchMemoryBytes = 4.0 * 1024 * 1024 * 1024;
constexpr double kBufferBytesPerFrame = 64.0;
constexpr double kMasteringBytesPerFrame = 64.0;
constexpr double kFlacBytesPerFrameAndFile = 8.0;

// A beat's calls take up to twice its share of the cores: the pool's
// threads, capped at the cores the workers leave, then go where the work is
// while another beat runs a stretch on one thread (composing, a filter's
// chain, writing its file). On one core a beat on two threads costs no more
// than on one.
constexpr unsigned kShareRoom = 2;

struct ThreadBuffers {
  RenderWorkspace workspace;
};

// Each thread's buffers, found by its ID. Not thread_locals: with MinGW's
// emulated TLS, winpthreads frees a thread's TLS blocks before it runs the
// thread_local destructors, which then free pointers read from freed memory
// (a crash, or another thread's block freed under it).
class BuffersByThread {
 public:
  ThreadBuffers& of_this_thread() {
    const std::thread::id self = std::this_thread::get_id();
    const std::lock_guard lock(mutex_);
    for (const auto& [id, buffers] : held_) {
      if (id == self) return *buffers;
    }
    held_.emplace_back(self, std::make_unique<ThreadBuffers>());
    return *held_.back().second;
  }

  void drop_this_thread() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_ptr<ThreadBuffers> mine;  // freed after the lock: it may be hundreds of MB
    const std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->first != self) continue;
      mine = std::move(it->second);
      held_.erase(it);
      break;
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::thread::id, std::unique_ptr<ThreadBuffers>>> held_;  // mutex_
};

BuffersByThread g_buffers;

// Every buffer at least as long as a loop of `frames` needs; those that are
// not are made anew and zeroed side by side, faulting their pages in there.
void size_buffers(RenderWorkspace& workspace, std::uint64_t frames, unsigned threads) {
  const std::array<std::vector<float>*, kStemCount + 3> buffers = {
      &workspace.stems[0], &workspace.stems[1],        &workspace.stems[2], &workspace.stems[3],
      &workspace.send,     &workspace.reverb_return, &workspace.duck};
  parallel_for(buffers.size(), threads, [&](std::size_t k) {
    const std::size_t floats = buffers[k] == &workspace.duck ? frames : 2 * frames;
    if (buffers[k]->capacity() >= floats) return;
    std::vector<float>().swap(*buffers[k]);  // the short one goes first
    buffers[k]->assign(floats, 0.0f);
  });
}

}  // namespace

double bytes_per_frame(const CliOptions& o, std::size_t sound_files) {
  double bytes = kBufferBytesPerFrame;
  if (o.master || o.measure) bytes += kMasteringBytesPerFrame;
  if (o.format == SampleFormat::flac24) bytes += kFlacBytesPerFrameAndFile * double(sound_files);
  return bytes;
}

unsigned beats_at_once(std::uint64_t longest_frames, double bytes_per_frame, std::size_t count) {
  const double per_beat = bytes_per_frame * double(std::max<std::uint64_t>(longest_frames, 1));
  const auto by_memory = unsigned(std::max(1.0, std::floor(kBatchMemoryBytes / per_beat)));
  return std::max(1u, std::min<unsigned>({resolve_threads(0), by_memory,
                                          unsigned(std::min<std::size_t>(count, 9999))}));
}

BatchPlan plan_batch(std::span<const BeatRequest> requests, double bytes_per_frame) {
  const SampleBank entries = load_sample_entries();
  std::vector<std::uint64_t> frames;
  for (const BeatRequest& request : requests) {
    BeatRng rng;
    frames.push_back(plan_beat(entries, request, rng).loop_frames);
  }
  BatchPlan plan;
  plan.order.resize(requests.size());
  std::iota(plan.order.begin(), plan.order.end(), std::size_t{0});
  std::stable_sort(plan.order.begin(), plan.order.end(),
                   [&](std::size_t a, std::size_t b) { return frames[a] > frames[b]; });
  plan.longest_frames = frames.empty() ? 0 : frames[plan.order.front()];
  plan.beats_at_once = beats_at_once(plan.longest_frames, bytes_per_frame, requests.size());
  plan.threads_per_beat = threads_per_beat(plan.beats_at_once);
  return plan;
}

unsigned threads_per_beat(unsigned beats) {
  if (beats <= 1) return 0;
  const unsigned cores = resolve_threads(0);
  return std::clamp((kShareRoom * cores + beats - 1) / beats, 1u, cores);
}

unsigned threads_for_beat(const BatchPlan& plan, std::size_t k) {
  if (plan.beats_at_once <= 1) return plan.threads_per_beat;  // one at a time: every core
  const std::size_t left = k < plan.order.size() ? plan.order.size() - k : 1;
  const auto sharing = unsigned(std::max<std::size_t>(1, std::min<std::size_t>(plan.beats_at_once, left)));
  const unsigned cores = resolve_threads(0);
  return std::max(plan.threads_per_beat, (cores + sharing - 1) / sharing);
}

RenderWorkspace& thread_workspace() { return g_buffers.of_this_thread().workspace; }

std::span<float> thread_mix_buffer(std::size_t floats) {
  std::vector<float>& mix = g_buffers.of_this_thread().workspace.reverb_return;
  if (mix.size() < floats) mix.resize(floats);
  return {mix.data(), floats};
}

void drop_thread_buffers() { g_buffers.drop_this_thread(); }

SampleBank load_bank_with_buffers_for(const BeatRequest& request) {
  SampleBank bank;
  ThreadBuffers& mine = g_buffers.of_this_thread();  // the caller's, whichever thread runs the task
  RenderWorkspace& workspace = mine.workspace;
  parallel_for(2, 2, [&](std::size_t task) {
    if (task == 0) {
      bank = load_sample_bank();
      return;
    }
    try {
      BeatRng rng;
      const std::uint64_t frames = plan_beat(load_sample_entries(), request, rng).loop_frames;
      size_buffers(workspace, frames, 0);
    } catch (const std::bad_alloc&) {
      // Only a head start: the render asks for its memory again and says
      // so if it is not there.
      for (std::vector<float>& b : workspace.stems) std::vector<float>().swap(b);
      for (std::vector<float>* b : {&workspace.send, &workspace.reverb_return, &workspace.duck}) {
        std::vector<float>().swap(*b);
      }
    }
  });
  return bank;
}

void keep_until_exit(std::array<std::vector<float>, kStemCount>&& stems, std::vector<float>&& mix) {
  static std::array<std::vector<float>, kStemCount> kept_stems;
  static std::vector<float> kept_mix;
  kept_stems = std::move(stems);
  kept_mix = std::move(mix);
}

}  // namespace tarvoku::cli
