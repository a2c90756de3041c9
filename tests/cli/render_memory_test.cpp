// How many beats a batch renders at once: never more than 4 GB holds at its
// longest loop, with what mastering and FLAC add, nor more than the cores or
// the beats; one at least, however long the loop; the last beats on more
// threads. And the order they start in.
// Each thread's buffers: kept from beat to beat on their own thread, never
// shared with a thread beside it, and let go of when a worker ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "beat_batch.h"
#include "options.h"
#include "render_memory.h"
#include "tarvoku/beat_setup.h"
#include "tarvoku/parallel.h"
#include "tarvoku/sample_bank.h"

namespace tarvoku::cli {
namespace {

constexpr double kBudget = 4.0 * 1024 * 1024 * 1024;

TEST(BatchSize, KeepsToTheMemoryAndTheCoresAndNeverGoesBelowOne) {
  CliOptions plain;
  CliOptions mastered;
  mastered.master = true;
  CliOptions measured;
  measured.measure = true;
  CliOptions flac;
  flac.format = SampleFormat::flac24;
  struct Case {
    const char* what;
    const CliOptions* options;
    std::size_t files;
    std::uint64_t frames;
    std::size_t count;
  };
  const Case cases[] = {
      {"plain, the longest loop at 48 kHz", &plain, 1, 96 * 48000, 60},
      {"plain, 67 s at 48 kHz", &plain, 1, 3214884, 60},
      {"plain with stems", &plain, 5, 3214884, 60},
      {"mastered", &mastered, 1, 3214884, 60},
      {"measured", &measured, 1, 3214884, 60},
      {"FLAC with stems", &flac, 5, 3214884, 60},
      {"the longest loop at 384 kHz", &mastered, 5, 96 * 384000, 60},
      {"two beats", &plain, 1, 8000, 2},
      {"no frames", &plain, 1, 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double bytes = bytes_per_frame(*c.options, c.files);
    const unsigned beats = beats_at_once(c.frames, bytes, c.count);
    EXPECT_GE(beats, 1u);
    EXPECT_LE(beats, c.count);
    EXPECT_LE(beats, resolve_threads(0));
    if (beats > 1) {
      EXPECT_LE(double(beats) * bytes * double(c.frames), kBudget);
    }
    // As many as the memory, the cores and the beats allow: one more would not fit.
    if (beats < resolve_threads(0) && beats < c.count) {
      EXPECT_GT(double(beats + 1) * bytes * double(c.frames), kBudget);
    }
  }
}

TEST(BatchSize, MasteringAndFlacFilesTakeMoreMemoryAFrame) {
  CliOptions plain;
  CliOptions mastered;
  mastered.master = true;
  CliOptions flac;
  flac.format = SampleFormat::flac24;
  // The mix and its copies, the limiter's buffers, FLAC's integers per file.
  EXPECT_GT(bytes_per_frame(mastered, 1), bytes_per_frame(plain, 1));
  EXPECT_GT(bytes_per_frame(flac, 5), bytes_per_frame(flac, 1));
  EXPECT_GT(bytes_per_frame(flac, 1), bytes_per_frame(plain, 1));
  EXPECT_EQ(bytes_per_frame(plain, 5), bytes_per_frame(plain, 1));  // WAV files are written from the buffers
  // What a render holds with no mastering: four stems, send, return, ducking, mix.
  EXPECT_GE(bytes_per_frame(plain, 1), 4 * 8 + 8 + 8 + 4 + 8);
}

// The longest loops start first, ties in the order given, and the workers'
// buffers are sized for the longest of all.
TEST(BatchSize, ABatchStartsItsLongestLoopsFirst) {
  std::vector<BeatRequest> requests;
  std::vector<std::uint64_t> frames;
  const SampleBank entries = load_sample_entries();
  for (const std::uint32_t beat : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 3u}) {
    BeatRequest request;
    request.style_selector = 3;
    request.beat_number = beat;
    request.sample_rate = 48000.0f;
    requests.push_back(request);
    BeatRng rng;
    frames.push_back(plan_beat(entries, request, rng).loop_frames);
  }
  const BatchPlan plan = plan_batch(requests, 64.0);
  ASSERT_EQ(plan.order.size(), requests.size());
  EXPECT_EQ(std::set<std::size_t>(plan.order.begin(), plan.order.end()).size(), requests.size());
  for (std::size_t k = 1; k < plan.order.size(); ++k) {
    const std::size_t a = plan.order[k - 1];
    const std::size_t b = plan.order[k];
    EXPECT_TRUE(frames[a] > frames[b] || (frames[a] == frames[b] && a < b)) << k;
  }
  EXPECT_EQ(plan.longest_frames, *std::max_element(frames.begin(), frames.end()));
  EXPECT_EQ(plan.beats_at_once, beats_at_once(plan.longest_frames, 64.0, requests.size()));
  EXPECT_EQ(plan.threads_per_beat, threads_per_beat(plan.beats_at_once));
}

// The last beats of a batch, fewer than the beats at once, get threads
// enough to share the cores among them; the others keep the plan's.
TEST(BatchSize, TheLastBeatsGetMoreThreads) {
  const unsigned cores = resolve_threads(0);
  struct Case {
    const char* what;
    std::size_t beats;
    unsigned at_once;
  };
  const Case cases[] = {
      {"sixty, one per core", 60, std::max(2u, cores)},
      {"sixty, one for every two cores", 60, std::max(2u, (cores + 1) / 2)},
      {"fewer at once than the cores", 40, std::max(2u, cores / 3)},
      {"as many as at once", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchPlan plan;
    plan.beats_at_once = c.at_once;
    plan.threads_per_beat = threads_per_beat(c.at_once);
    plan.order.resize(c.beats);
    unsigned before = 0;
    for (std::size_t k = 0; k < c.beats; ++k) {
      const unsigned threads = threads_for_beat(plan, k);
      const std::size_t left = c.beats - k;
      if (left >= c.at_once) {
        EXPECT_EQ(threads, plan.threads_per_beat) << k;
      } else {
        // The beats left (this one too) between them cover every core.
        EXPECT_GE(threads * left, cores) << k;
        EXPECT_GE(threads, plan.threads_per_beat) << k;
      }
      EXPECT_GE(threads, before) << k;
      before = threads;
    }
    EXPECT_EQ(threads_for_beat(plan, c.beats - 1), cores);  // the last may take them all
  }
}

TEST(RenderMemoryThreaded, EachWorkerKeepsItsOwnBuffersFromBeatToBeat) {
  constexpr std::size_t kJobs = 24;
  const std::vector<float> callers(7, 3.0f);
  thread_workspace().reverb_return = callers;  // no job touches it
  std::mutex mutex;
  std::condition_variable another_thread;
  std::map<std::thread::id, RenderWorkspace*> of_thread;
  std::set<RenderWorkspace*> in_use;
  std::size_t reused = 0;
  run_jobs(kJobs, 4, [&](std::size_t i, bool) {
    RenderWorkspace& workspace = thread_workspace();
    {
      std::unique_lock lock(mutex);
      const auto [it, first] = of_thread.emplace(std::this_thread::get_id(), &workspace);
      EXPECT_EQ(it->second, &workspace) << "a thread's buffers moved between its beats";
      EXPECT_TRUE(in_use.insert(&workspace).second) << "two beats side by side share buffers";
      if (!first && workspace.stems[0].size() == 1000) ++reused;
      // The first beats wait for one on another thread, so that some run side by side.
      another_thread.notify_all();
      another_thread.wait_for(lock, std::chrono::seconds(10), [&] { return of_thread.size() > 1; });
    }
    // A beat's worth of use: what it leaves is there for the thread's next beat.
    for (std::vector<float>& stem : workspace.stems) stem.assign(1000, float(i));
    workspace.duck.assign(500, 1.0f);
    const std::lock_guard lock(mutex);
    in_use.erase(&workspace);
  });
  EXPECT_GT(of_thread.size(), 1u);
  EXPECT_EQ(reused, kJobs - of_thread.size());
  // The workers let go of theirs; the calling thread keeps its own.
  EXPECT_EQ(thread_workspace().reverb_return, callers);
  drop_thread_buffers();
  EXPECT_TRUE(thread_workspace().reverb_return.empty());
}

TEST(RenderMemoryThreaded, DroppedBuffersAreTheCallingThreadsOnly) {
  thread_workspace().send.assign(64, 1.0f);
  thread_mix_buffer(16)[3] = 5.0f;
  std::thread([] {
    thread_workspace().send.assign(32, 2.0f);
    thread_mix_buffer(16)[3] = 6.0f;
    EXPECT_EQ(thread_mix_buffer(8)[3], 6.0f);  // kept until dropped
    drop_thread_buffers();
    EXPECT_TRUE(thread_workspace().send.empty());
    EXPECT_EQ(thread_mix_buffer(8)[3], 0.0f);
    drop_thread_buffers();
  }).join();
  EXPECT_EQ(thread_workspace().send, std::vector<float>(64, 1.0f));
  EXPECT_EQ(thread_mix_buffer(16)[3], 5.0f);
  drop_thread_buffers();
}

}  // namespace
}  // namespace tarvoku::cli
