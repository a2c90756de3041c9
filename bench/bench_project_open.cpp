// A project opening: sixteen instances, each with its own style and beat,
// created and activated together at 48 kHz, then processed block by block
// as a host would until every one of them is sounding its beat. The time is
// from the first creation to the last instance's first beat. Uses the real
// composer and the embedded sample set.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "instrument.h"
#include "instrument_params.h"
#include "tarvoku/style_profiles.h"

namespace {

using namespace tarvoku;

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kBlock = 512;
constexpr std::size_t kInstances = 16;

void BM_SixteenInstancesOpen(benchmark::State& state) {
  std::vector<float> left(kBlock), right(kBlock);
  ProcessBlock block;
  block.frames = kBlock;
  block.main_left = left.data();
  block.main_right = right.data();
  block.transport.playing = true;
  block.transport.tempo = 120.0;
  block.transport.sample_rate = kRate;
  block.transport.position_samples = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::array<std::unique_ptr<Instrument>, kInstances> instruments;
    for (std::size_t k = 0; k < kInstances; ++k) {
      instruments[k] = std::make_unique<Instrument>();
      instruments[k]->params().set_plain(kSoundParam, static_cast<double>(k % kStyleCount));
      instruments[k]->params().set_plain(kBeatParam, static_cast<double>(100 * round + k));
      instruments[k]->activate(kRate);
      instruments[k]->reset();
    }
    // Blocks as fast as the instances take them, a millisecond apart: a
    // host's audio thread would run one every 10.7 ms.
    for (std::size_t sounding = 0; sounding < kInstances;) {
      sounding = 0;
      for (const auto& instrument : instruments) {
        instrument->process(block);
        if (instrument->playback_state().has_beat) ++sounding;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.PauseTiming();
    for (auto& instrument : instruments) instrument.reset();
    state.ResumeTiming();
  }
  state.SetLabel("16 instances at 48 kHz, all sounding");
}

BENCHMARK(BM_SixteenInstancesOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
