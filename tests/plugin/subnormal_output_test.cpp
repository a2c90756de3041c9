// The outputs carry no subnormal floats, and process() computes none: stems
// at the smallest normal magnitudes, scaled by gains and the fade-in, and a
// real beat whose stored tails were full of them before they were flushed.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"
#include "render_executor.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;

constexpr float kMinNormal = std::numeric_limits<float>::min();

// Every sample just above the smallest normal float: any gain below 1, or
// the fade-in, makes a subnormal of it.
void render_tiny_beat(const RenderRequest& request, ResultSlot& slot) {
  auto beat = std::make_unique<RenderedBeat>();
  beat->request = request;
  beat->loop_frames = 1000;
  for (std::size_t k = 0; k < beat->stems.size(); ++k) {
    beat->stems[k].resize(2 * beat->loop_frames);
    for (std::size_t i = 0; i < beat->stems[k].size(); ++i) {
      beat->stems[k][i] = (i % 2 == 0 ? 1.0f : -1.0f) * kMinNormal * (1.0f + 0.25f * static_cast<float>(k));
    }
  }
  publish_beat(slot, std::move(beat));
}

struct OutputCount {
  std::size_t subnormal = 0;
  std::size_t nonzero = 0;
};

void count_block(const test::HostDriver& host, OutputCount& count) {
  const auto add = [&count](std::span<const float> x) {
    count.subnormal += count_subnormals(x);
    for (const float v : x) count.nonzero += v != 0.0f ? 1 : 0;
  };
  add(host.left());
  add(host.right());
  for (std::size_t k = 0; k < kStemCount; ++k) {
    add(host.aux_left(k));
    add(host.aux_right(k));
  }
}

TEST(SubnormalOutput, GainsAndFadesOfTheSmallestValuesGiveZeros) {
  Instrument instrument{&render_tiny_beat};
  test::HostDriver host{instrument, 8000.0f};
  host.transport.playing = true;
  host.transport.position_samples = 0;
  instrument.params().set_plain(kDrumsParam, 0.5);
  instrument.params().set_plain(kBassParam, 0.3);
  instrument.params().set_plain(kMusicParam, 1e-20);  // products far below the normal range
  instrument.params().set_plain(kVoiceParam, 1.0);
  host.start();
  ASSERT_TRUE(host.run_until_current(64, 5s));
  OutputCount count;
  for (int block = 0; block < 100; ++block) {
    if (block == 50) instrument.params().set_plain(kVoiceParam, 0.7);  // a ramp down
    host.run(64);
    count_block(host, count);
  }
  EXPECT_EQ(count.subnormal, 0u);
  EXPECT_GT(count.nonzero, 0u);  // the unit-gain Voice stem plays through

  // The thread's own mode is back as it was.
  volatile float tiny = kMinNormal;
  EXPECT_GT(tiny * 0.5f, 0.0f);
}

// "Cold 808" beat 7: its Bass stem was 23 % subnormal before the flush.
TEST(SubnormalOutput, RealBeatAtHalfGainsPlaysNone) {
  Instrument instrument;
  test::HostDriver host{instrument, 44100.0f, test::Layout::stems, 512};
  host.transport.playing = true;
  host.transport.position_samples = 0;
  instrument.params().set_plain(kSoundParam, 3);
  instrument.params().set_plain(kBeatParam, 7);
  for (const ParamIndex gain : {kDrumsParam, kBassParam, kMusicParam, kVoiceParam}) {
    instrument.params().set_plain(gain, 0.5);
  }
  host.start();
  ASSERT_TRUE(host.run_until_current(512, 60s));
  OutputCount count;
  for (int block = 0; block < 20 * 44100 / 512; ++block) {
    host.run(512);
    count_block(host, count);
  }
  EXPECT_EQ(count.subnormal, 0u);
  EXPECT_GT(count.nonzero, 0u);
}

}  // namespace
}  // namespace tarvoku
