// Instrument::process on 512-frame blocks with a 48-second beat playing at
// 48 kHz, in both port layouts. The "per_sample" counter is time per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "instrument.h"
#include "instrument_params.h"

namespace {

using namespace tarvoku;

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kBlock = 512;

// A full-length loop (96 beats at 120 BPM) of arbitrary non-zero content.
void render_long_beat(const RenderRequest& request, ResultSlot& slot) {
  auto beat = std::make_unique<RenderedBeat>();
  beat->request = request;
  // 96 beats at 120 BPM last 48 s, so at 48 kHz the loop has 2304000 frames and each stem twice as
  // many floats.
  beat->loop_frames = static_cast<std::uint64_t>(request.sample_rate) * 48;
  for (std::size_t k = 0; k < beat->stems.size(); ++k) {
    auto& stem = beat->stems[k];
    stem.resize(2 * beat->loop_frames);
    for (std::size_t i = 0; i < stem.size(); ++i) {
      // A ramp from -0.05 to just under 0.05. The factor k + 3 gives each stem a different slope,
      // so the four are not copies of one another.
      stem[i] = static_cast<float>((i * (k + 3)) % 1000) * 1e-4f - 0.05f;
    }
  }
  publish_beat(slot, std::move(beat));
}

void bm_process(benchmark::State& state, bool stems) {
  Instrument instrument(&render_long_beat);
  instrument.activate(kRate);
  instrument.reset();

  std::vector<float> left(kBlock), right(kBlock);
  std::array<std::array<std::vector<float>, 2>, 4> aux;
  // Pointers chain from buses to channels to the vectors in aux. All three must stay in place and
  // unresized while block is in use.
  std::array<std::array<float*, 2>, 4> channels{};
  std::array<OutputBus, 4> buses{};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t c = 0; c < 2; ++c) {
      aux[k][c].resize(kBlock);
      channels[k][c] = aux[k][c].data();
    }
    buses[k] = OutputBus{channels[k].data(), 2};
  }
  ProcessBlock block;
  block.frames = kBlock;
  block.main_left = left.data();
  block.main_right = right.data();
  if (stems) block.aux = buses;
  block.transport.playing = true;
  block.transport.tempo = 120.0;
  block.transport.sample_rate = kRate;
  block.transport.position_samples = 0;

  // Until the beat has been adopted.
  while (!instrument.playback_state().has_beat) {
    // Adoption shows up in playback_state after process has run, so the wait has to keep
    // processing. The position stays at 0 meanwhile, and the timed blocks start from the top of
    // the loop.
    instrument.process(block);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Keep the volumes ramping now and then, as automation would.
  int blocks = 0;
  for (auto _ : state) {
    // The target flips every 64 blocks, about 0.68 s of audio: block 64 sets 0.7, block 128 sets
    // 0.9, block 192 sets 0.7 again.
    if (++blocks % 64 == 0) instrument.params().set_normalized(kMusicParam, (blocks % 128) ? 0.7 : 0.9);
    instrument.process(block);
    *block.transport.position_samples += kBlock;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(aux[3][1].data());
    benchmark::ClobberMemory();
  }
  // Frames processed, inverted into time per frame; the wait for the beat lies outside the timed
  // loop and does not count.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessStereo(benchmark::State& state) { bm_process(state, false); }
void BM_ProcessMixAndStems(benchmark::State& state) { bm_process(state, true); }

BENCHMARK(BM_ProcessStereo);
BENCHMARK(BM_ProcessMixAndStems);

}  // namespace
