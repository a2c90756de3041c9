// A project opening: sixteen instances, each with its own style and beat,
// created and activated together at 48 kHz, then processed block by block
// as a host would until every one of them is sounding its beat. The time is
// from the first creation to the last instance's first beat. And a beat
// change from idle: one instance playing its beat, the user types another
// beat number, blocks run (a millisecond apart) until the new beat plays;
// the time includes the render worker's idle poll. Both use the real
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

// A host's 512-frame block at 48 kHz with the transport playing at 120 BPM,
// into buffers of its own.
struct PlayingBlock {
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);
  ProcessBlock block;
  PlayingBlock() {
    block.frames = kBlock;
    block.main_left = left.data();
    block.main_right = right.data();
    block.transport.playing = true;
    block.transport.tempo = 120.0;
    block.transport.sample_rate = kRate;
  }
};

void BM_SixteenInstancesOpen(benchmark::State& state) {
  PlayingBlock host;
  ProcessBlock& block = host.block;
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

bool plays_what_it_asked(const Instrument& instrument) {
  const PlaybackState s = instrument.playback_state();
  return s.has_beat && s.beat_request == s.last_request;
}

void BM_BeatChangeFromIdle(benchmark::State& state) {
  PlayingBlock host;
  const ProcessBlock& block = host.block;

  Instrument instrument;
  instrument.activate(kRate);
  instrument.reset();
  const auto play_until_current = [&] {
    do {
      instrument.process(block);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!plays_what_it_asked(instrument));
  };
  play_until_current();  // the bank's decoding and the first beat
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Past the quarter-second cool-down, and the worker back to its idle poll.
    for (int i = 0; i < 30; ++i) instrument.process(block);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++round;
    instrument.params().set_plain(kSoundParam, static_cast<double>(round % kStyleCount));
    instrument.params().set_plain(kBeatParam, static_cast<double>(1000 + round));
    state.ResumeTiming();
    play_until_current();
  }
  state.SetLabel("48 kHz, a new style and beat each round");
}

BENCHMARK(BM_BeatChangeFromIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(14);

}  // namespace
