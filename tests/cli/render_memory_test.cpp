// How many beats a batch renders at once: never more than 4 GB holds at its
// longest loop, with what mastering and FLAC add, nor more than the cores or
// the beats; one at least, however long the loop. And the order they start in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tarvoku::cli
