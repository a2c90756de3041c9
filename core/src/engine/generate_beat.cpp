// One beat from its request: the composer records the notes bar by bar, the
// voices then render them over frame ranges on several threads (the same
// floats as rendering them one by one, in order), and the mixdown finishes
// the stems.
#include "tarvoku/generate_beat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "tarvoku/beat_description.h"
#include "compose/beat_stages.h"
#include "compose/composition.h"
#include "runtime/frame_progress.h"
#include "tarvoku/harmony.h"
#include "mix/mixdown.h"
#include "tarvoku/parallel.h"
#include "tarvoku/stem_mix.h"
#include "tarvoku/subnormals.h"
#include "tarvoku/voice_replay.h"

namespace tarvoku {
namespace {

// The busiest style (stadium) places well under a hundred notes a bar.
constexpr std::size_t kReservedEvents = 4096;
constexpr std::size_t kReservedKicks = kBarsPerLoop * kStepsPerBar;

void compose_bars(const BeatPlan& plan, Composition& comp, const StemBuffers& target) {
  Voicing previous = kInitialVoicing;
  for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
    throw_if_stopped(target);
    const BarHarmony harmony = bar_harmony(bar, plan, previous, comp.timing);
    previous = harmony.voicing;
    if (section_flags(bar).drums_on) {
      compose_drums(bar, plan, harmony, comp);
      compose_bass(bar, plan, harmony, comp);
    }
    compose_music(bar, plan, harmony, comp);
    compose_voice(bar, plan, harmony, comp);
  }
}

// Float-wise work over whole stems goes in blocks over the threads.
constexpr std::size_t kStemBlock = std::size_t{1} << 17;

template <class BlockFn>
void for_stem_blocks(std::array<std::vector<float>, kStemCount>& stems, unsigned threads,
                     BlockFn&& block_fn) {
  std::array<std::size_t, kStemCount + 1> first_block{};
  for (std::size_t s = 0; s < kStemCount; ++s) {
    first_block[s + 1] = first_block[s] + (stems[s].size() + kStemBlock - 1) / kStemBlock;
  }
  parallel_for(first_block.back(), threads, [&](std::size_t k) {
    std::size_t s = 0;
    while (k >= first_block[s + 1]) ++s;
    std::vector<float>& stem = stems[s];
    const std::size_t begin = (k - first_block[s]) * kStemBlock;
    const std::size_t end = std::min(stem.size(), begin + kStemBlock);
    block_fn(std::span<float>(stem).subspan(begin, end - begin));
  });
}

}  // namespace

GeneratedBeat generate_beat(const SampleBank& bank, const BeatRequest& request,
                            const RenderOptions& options) {
  const float sample_rate = request.sample_rate;
  BeatRng rng;
  const BeatPlan plan = plan_beat(bank, request, rng);
  if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) throw RenderStopped();
  StemBuffers buffers;
  if (options.render_audio) {
    buffers = make_stem_buffers(bank, plan.loop_frames, sample_rate, options.threads,
                                options.workspace, /*zero_in_replay=*/true);
  } else {
    // The notes get the room the stems would give them, without the memory.
    buffers.bank = &bank;
    buffers.loop_frames = plan.loop_frames;
    buffers.sample_rate = sample_rate;
    buffers.notes_only = true;
  }
  buffers.stop = options.stop;

  Composition comp;
  comp.bank = &bank;
  comp.timing = {sample_rate, plan.seconds_per_beat, plan.profile().swing};
  comp.voice_rng = rng;
  comp.events.reserve(kReservedEvents);
  comp.kick_frames.reserve(kReservedKicks);
  compose_bars(plan, comp, buffers);
  std::vector<VoiceEvent> events = std::move(comp.events);
  drop_silent_notes(buffers, events);
  buffers.kick_frames = std::move(comp.kick_frames);

  if (options.render_audio) {
    throw_if_stopped(buffers);
    // With few threads the voices need them all; with many, the mixdown's
    // chains can run beside them.
    constexpr unsigned kFollowFrom = 12;
    if (resolve_threads(options.threads) < kFollowFrom) {
      render_voice_events(buffers, events, options.threads);
      throw_if_stopped(buffers);
      mix_down(buffers, plan.profile(), options.threads);
    } else {
      // The mixdown follows the voices through the loop instead of waiting
      // for the last of them: its reverb and filters are long chains that
      // would otherwise start only then. It starts as the voices' last task,
      // so that no thread waits in it while there are ranges to voice.
      detail::Progress voiced;
      render_voice_events(buffers, events, options.threads, &voiced,
                          [&] { mix_down(buffers, plan.profile(), options.threads, &voiced); });
    }
  }

  GeneratedBeat beat;
  if (options.keep_events || !options.render_audio) {
    // Measured before the stems move out: how long a note sounded depends on
    // the loop end and on its region.
    beat.event_frames.reserve(events.size());
    for (const VoiceEvent& e : events) beat.event_frames.push_back(sounded_frames(buffers, e));
    beat.events = std::move(events);
  }
  beat.stems = std::move(buffers.stems);
  if (options.workspace != nullptr && options.render_audio) {
    options.workspace->send = std::move(buffers.send);
    options.workspace->reverb_return = std::move(buffers.reverb_return);
    options.workspace->duck = std::move(buffers.duck);
    options.workspace->voice_tables = std::move(buffers.voice_tables);
    options.workspace->replay_scratch = std::move(buffers.replay_scratch);
  }
  beat.loop_frames = plan.loop_frames;
  beat.tempo = plan.tempo;
  beat.key_offset = plan.key_offset;
  beat.sample_rate = sample_rate;
  const BeatDescription description = describe_plan(plan);
  beat.title = key_title(description.key, Accidentals::ascii);
  beat.chords = progression_text(description, Accidentals::ascii);
  beat.plan = plan;
  return beat;
}

namespace {

// The gain that takes the stems' plain sum to a peak of 0.7. The peak is
// taken where all four stems have samples; the composer makes them equally
// long, so this only guards against a short stem. A maximum and a product
// per float: the same bits in any order, so the floats go in blocks over
// the threads.
float normalizing_gain(const std::array<std::vector<float>, kStemCount>& stems, unsigned threads) {
  std::size_t n = stems[0].size();
  for (const std::vector<float>& stem : stems) n = std::min(n, stem.size());
  constexpr std::size_t kBlock = kStemBlock;
  constexpr float kFloor = 1e-6f;
  const std::size_t peak_blocks = (n + kBlock - 1) / kBlock;
  std::vector<float> peaks(peak_blocks, kFloor);
  parallel_for(peak_blocks, threads, [&](std::size_t k) {
    // A NaN compares false and leaves the peak alone. The greatest value is
    // the same in any order, so eight running peaks make one vector step.
    constexpr std::size_t kLanes = 8;
    std::array<float, kLanes> lane_peaks;
    lane_peaks.fill(kFloor);
    const float* s0 = stems[0].data();
    const float* s1 = stems[1].data();
    const float* s2 = stems[2].data();
    const float* s3 = stems[3].data();
    const std::size_t end = std::min(n, (k + 1) * kBlock);
    std::size_t i = k * kBlock;
    for (; i + kLanes <= end; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        const float a = std::fabs(s0[i + l] + s1[i + l] + s2[i + l] + s3[i + l]);
        lane_peaks[l] = a > lane_peaks[l] ? a : lane_peaks[l];
      }
    }
    for (; i < end; ++i) {
      const float a = std::fabs(s0[i] + s1[i] + s2[i] + s3[i]);
      lane_peaks[0] = a > lane_peaks[0] ? a : lane_peaks[0];
    }
    float peak = kFloor;
    for (const float p : lane_peaks) peak = std::max(peak, p);
    peaks[k] = peak;
  });
  float peak = kFloor;
  for (const float p : peaks) peak = std::max(peak, p);
  return 0.7f / peak;
}

void scale_block(std::span<float> block, float gain) {
  for (float& x : block) x *= gain;
  // A gain below 1 turns the smallest normal values subnormal.
  flush_subnormals(block);
}

}  // namespace

void normalize_stems(std::array<std::vector<float>, kStemCount>& stems, unsigned threads) {
  const float gain = normalizing_gain(stems, threads);
  for_stem_blocks(stems, threads, [gain](std::span<float> block) { scale_block(block, gain); });
}

void normalize_stems_and_mix(std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                             unsigned threads) {
  const std::size_t n = stems[0].size();
  bool even = mix.size() == n;
  for (const std::vector<float>& stem : stems) even = even && stem.size() == n;
  if (!even) {  // the general case, in two passes
    normalize_stems(stems, threads);
    mix_stems_into(stems, mix, threads);
    return;
  }
  const float gain = normalizing_gain(stems, threads);
  parallel_for((n + kStemBlock - 1) / kStemBlock, threads, [&](std::size_t k) {
    const std::size_t begin = k * kStemBlock;
    const std::size_t end = std::min(n, begin + kStemBlock);
    // A slice at a time, so that the mix reads the scaled floats from the
    // nearest cache rather than from memory.
    constexpr std::size_t kSlice = 4096;
    for (std::size_t at = begin; at < end; at += kSlice) {
      const std::size_t to = std::min(end, at + kSlice);
      for (std::vector<float>& stem : stems) scale_block(std::span<float>(stem).subspan(at, to - at), gain);
      mix_stems_block(stems, mix, at, to);
    }
  });
}

}  // namespace tarvoku
