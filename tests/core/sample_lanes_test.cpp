// The sampled notes' lane kernel on its own: every float of every row must
// be the voice of its note worked out one frame at a time, whatever lane the
// note runs in, where it reads in its region and what the samples hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lane_width.h"
#include "lanes/lane_kernels.h"
#include "lanes/sample_lanes.h"

namespace tarvoku {
namespace {

// The voice of a note frame by frame: the cubic through the four samples
// around each read position (0 before the region, its last sample repeated
// past its end), then the two one-poles where the note is filtered.
std::vector<float> plain_voice(const detail::LaneNote& n) {
  std::vector<float> out(n.steps);
  const auto last = static_cast<std::uint64_t>(n.last);
  double p = n.p;
  float s1 = n.s1;
  float s2 = n.s2;
  for (std::uint64_t j = 0; j < n.steps; ++j) {
    const auto i = static_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(i));
    const float ym1 = i == 0 ? 0.0f : n.src[i - 1];
    const float y0 = n.src[i];
    const float y1 = n.src[i + 1];
    const float y2 = n.src[std::min(i + 2, last)];
    const float a = ((3.0f * (y0 - y1)) + y2) - ym1;
    const float b = (((2.0f * ym1) - (5.0f * y0)) + (4.0f * y1)) - y2;
    float v = y0 + ((0.5f * t) * ((y1 - ym1) + (t * (b + (t * a)))));
    if (n.filtered) {
      s1 = s1 + (v - s1) * n.coeff;
      s2 = s2 + (s1 - s2) * n.coeff;
      v = s2;
    }
    out[j] = v;
    p += n.step;
  }
  return out;
}

constexpr float kTiny = 1e-40f;  // subnormal

// Samples of every kind side by side: noise, negative zeros, zeros of both
// signs, subnormals, and subnormals among normals.
std::vector<float> samples() {
  std::vector<float> v(1200);
  std::uint32_t x = 12345u;
  for (std::size_t i = 0; i < v.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const float noise = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    switch (i / 200) {
      case 0: v[i] = noise; break;
      case 1: v[i] = -0.0f; break;
      case 2: v[i] = i % 3 == 0 ? 0.0f : -0.0f; break;
      case 3: v[i] = (i % 2 != 0 ? -kTiny : kTiny) * static_cast<float>(i % 7); break;
      case 4: v[i] = i % 4 == 0 ? -kTiny : i % 4 == 1 ? -0.0f : noise * 1e-3f; break;
      default: v[i] = noise; break;
    }
  }
  return v;
}

struct NoteCase {
  const char* name;
  std::size_t offset;  // of the region in samples()
  std::int32_t length;
  double p;
  double step;
  std::uint64_t steps;
  float coeff;  // 0: not filtered
  float s1;
  float s2;
};

// The first notes fill the lanes in order; short ones in the low lanes and
// in the high ones end early, so that both halves take new notes that start
// on a region's first sample while the others run.
constexpr NoteCase kCases[] = {
    {"from the start, slower than the bank", 0, 1200, 0.0, 0.37, 61, 0.0f, 0.0f, 0.0f},
    {"up to its last read", 100, 40, 20.3, 0.7, 27, 0.0f, 0.0f, 0.0f},
    {"three samples", 450, 3, 0.0, 0.25, 7, 0.3f, 0.0f, 0.0f},
    {"negative zeros, filtered", 210, 180, 0.0, 0.9, 190, 0.2f, 0.0f, 0.0f},
    {"long, faster than the bank", 5, 1190, 0.0, 1.9, 600, 0.0f, 0.0f, 0.0f},
    {"subnormal states", 620, 170, 3.5, 0.61, 9, 0.05f, kTiny, -kTiny},
    {"resumed inside", 0, 1200, 723.456, 1.13, 340, 0.45f, 0.1f, -0.2f},
    {"zeros of both signs, filtered", 400, 200, 0.0, 0.5, 390, 0.6f, -0.0f, -0.0f},
    {"subnormals", 600, 200, 0.0, 0.77, 250, 0.0f, 0.0f, 0.0f},
    {"subnormals among normals, filtered", 800, 200, 0.0, 1.3, 150, 0.01f, 0.0f, 0.0f},
    {"at the end of the samples", 1150, 50, 0.0, 0.45, 106, 0.0f, 0.0f, 0.0f},
    {"four samples a step", 0, 1200, 0.0, 4.0, 299, 0.35f, 0.0f, 0.0f},
    {"from the start, filtered", 830, 300, 0.0, 0.3, 33, 0.8f, 0.0f, 0.0f},
    {"a step over the last neighbour", 1000, 8, 0.0, 0.83, 9, 0.0f, 0.0f, 0.0f},
    {"one step", 300, 10, 2.0, 1.0, 1, 0.5f, 0.0f, 0.0f},
    {"many steps a sample", 900, 60, 0.0, 0.01, 520, 0.25f, 0.0f, 0.0f},
};

TEST(SampleLanes, EveryRowIsItsNoteVoicedFrameByFrame) {
  const std::vector<float> src = samples();
  for (const bool wide : {false, true}) {
    const test::LaneWidth width(wide);
    const detail::LaneKernels& k = detail::lane_kernels();
    if (k.voice_sample_notes == nullptr) continue;  // a build without lanes
    SCOPED_TRACE(testing::Message() << k.lanes << " lanes");
    std::vector<detail::LaneNote> notes;
    std::vector<std::vector<float>> rows;
    std::uint64_t longest = 0;
    for (const NoteCase& c : kCases) {
      rows.emplace_back(c.steps, 1.0f);
      longest = std::max(longest, c.steps);
      notes.push_back({src.data() + c.offset, c.length - 1, rows.back().data(), c.steps, c.p,
                       c.step, c.s1, c.s2, c.coeff, c.coeff != 0.0f});
    }
    std::vector<float> idle(longest);
    k.voice_sample_notes(notes.data(), notes.size(), idle.data());
    for (std::size_t n = 0; n < notes.size(); ++n) {
      const std::vector<float> want = plain_voice(notes[n]);
      EXPECT_EQ(std::memcmp(rows[n].data(), want.data(), want.size() * sizeof(float)), 0)
          << kCases[n].name;
    }
  }
}

}  // namespace
}  // namespace tarvoku
