// A beat change from idle: one instance at 48 kHz plays its beat, the user
// types another beat number, and the host's blocks run (a millisecond
// apart) until the new beat is the one playing. The time is from the change
// to that block; it includes the render worker's idle poll. Uses the real
// composer and the embedded sample set; the style moves on with each round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "instrument.h"
#include "instrument_params.h"
#include "tarvoku/style_profiles.h"

namespace {

using namespace tarvoku;

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kBlock = 512;

bool plays_what_it_asked(const Instrument& instrument) {
  const PlaybackState s = instrument.playback_state();
  return s.has_beat && s.beat_request == s.last_request;
}

void BM_BeatChangeFromIdle(benchmark::State& state) {
  std::vector<float> left(kBlock), right(kBlock);
  ProcessBlock block;
  block.frames = kBlock;
  block.main_left = left.data();
  block.main_right = right.data();
  block.transport.playing = true;
  block.transport.tempo = 120.0;
  block.transport.sample_rate = kRate;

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
