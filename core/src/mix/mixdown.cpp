// The mixdown schedule: the whole chain over a beat's stems, its long
// recurrences and the float-wise steps behind them spread over threads.
#include "mix/mixdown.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

#include "mix/bus_filter.h"
#include "mix/mix_steps.h"
#include "tarvoku/parallel.h"
#include "mix/reverb.h"
#include "tarvoku/subnormals.h"
#include "maths/numbers.h"
#include "lanes/lane_kernels.h"

namespace tarvoku {

using namespace detail;

namespace {

// A producer of several stems gives up for all of them at once.
bool give_up_all(const std::atomic<bool>* stop, std::initializer_list<Progress*> progress,
                 std::size_t frames) {
  if (!give_up(stop, nullptr, frames)) return false;
  for (Progress* p : progress) p->publish(frames);
  return true;
}

// What the filter phase leaves for the level phase.
struct Measured {
  std::array<std::vector<double>, kStemCount> means;  // per loudness chunk
  std::vector<float> fresh_duck;  // the ducking envelope when b.duck was no scratch for it

  std::span<const float> duck(const StemBuffers& b) const {
    return fresh_duck.empty() ? std::span<const float>(b.duck) : fresh_duck;
  }
};

// The filter phase, as one job. The first tasks are the long recurrences,
// independent ones side by side in SIMD lanes, each task following the one
// before it as soon as that has passed a stretch of frames: per reverb
// channel the first four combs, the other four with the all-passes (with
// eight lanes: all eight combs, the all-passes); the drums and bass filters;
// the voice and return filters; the add of the return into the Music stem
// and the Music filter (with eight lanes and few workers all five stems in
// one task). Behind them, float-wise tasks saturate whole loudness chunks and
// take their mean squares. Per float these are the operations of the steps
// one after another, in the same order. Tasks are handed out in index order,
// so every producer has started before any task waits for it.
Measured filter_phase(StemBuffers& b, const MixProfile& p, unsigned workers,
                      const Progress* voiced) {
  const float rate = b.sample_rate;
  const std::size_t frames = static_cast<std::size_t>(b.loop_frames);
  const std::size_t floats = 2 * frames;
  Measured measured;
  const BusFilter return_filter = make_bus_filter(rate, kReturnHighpass, kReturnLowpass);
  const BusFilter music_filter = make_bus_filter(rate, p.music_highpass, p.music_lowpass);
  std::array<Progress, kStemCount> progress;
  // Written in full by the first comb half before anything reads it. Fresh
  // memory is left unfilled so that its pages are first touched by the
  // reverb threads.
  std::unique_ptr<float[]> fresh_ret;
  float* const ret = b.reverb_return.size() == floats
                         ? b.reverb_return.data()
                         : (fresh_ret = std::make_unique_for_overwrite<float[]>(floats)).get();
  const bool duck_scratch = b.duck.size() == frames;
  std::array<ReverbChannel, 2> reverb{
      make_reverb_channel(0, rate, p.reverb_time, p.comb_damping),
      make_reverb_channel(1, rate, p.reverb_time, p.comb_damping)};
  std::array<Progress, 2> combs_done;
  std::array<Progress, 2> return_done;
  Progress return_filtered;
  const BusFilter drums_filter = make_bus_filter(rate, kDrumsHighpass, p.drums_lowpass);
  const BusFilter bass_filter = make_bus_filter(rate, kBassHighpass, kBassLowpass);
  const BusFilter voice_filter = make_bus_filter(rate, kVoiceHighpass, kVoiceLowpass);
  // The drums and the bass in one register; they follow nothing.
  auto drums_and_bass = [&] {
    const BusLanes lanes = make_bus_lanes({drums_filter, drums_filter, bass_filter, bass_filter});
    BusLaneState state;
    float* drums = b.stems[kDrumsStem].data();
    float* bass = b.stems[kBassStem].data();
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up_all(b.stop, {&progress[kDrumsStem], &progress[kBassStem]}, frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      if (voiced != nullptr) voiced->await(at + count);
      filter_stereo_pair(lanes, state, drums + 2 * at, bass + 2 * at, count);
      progress[kDrumsStem].publish(at + count);
      progress[kBassStem].publish(at + count);
    }
  };
  // The voice and the return in one register, following the reverb.
  auto voice_and_return = [&] {
    const BusLanes lanes =
        make_bus_lanes({voice_filter, voice_filter, return_filter, return_filter});
    BusLaneState state;
    float* voice = b.stems[kVoiceStem].data();
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up_all(b.stop, {&progress[kVoiceStem], &return_filtered}, frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      return_done[0].await(at + count);
      return_done[1].await(at + count);
      filter_stereo_pair(lanes, state, voice + 2 * at, ret + 2 * at, count);
      progress[kVoiceStem].publish(at + count);
      return_filtered.publish(at + count);
    }
  };
  // With eight lanes and few workers, all in one task that follows the
  // reverb: the voice and the return take the drums and the bass into their
  // register, and the Music stem with the return added runs beside it. One
  // task saves work, which counts while few workers run the producers; with
  // more, the tasks above run side by side and the eight-lane register,
  // slower per frame than a pair, would set the pace.
  auto all_stems = [&] {
    const std::array<BusFilter, 4> filters{drums_filter, bass_filter, voice_filter, return_filter};
    const BusLanes music_lanes =
        make_bus_lanes({music_filter, music_filter, music_filter, music_filter});
    FourStemState state;
    BusLaneState music_state;
    float* drums = b.stems[kDrumsStem].data();
    float* bass = b.stems[kBassStem].data();
    float* voice = b.stems[kVoiceStem].data();
    float* music = b.stems[kMusicStem].data();
    const std::initializer_list<Progress*> done{&progress[kDrumsStem], &progress[kBassStem],
                                                &progress[kVoiceStem], &progress[kMusicStem],
                                                &return_filtered};
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up_all(b.stop, done, frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      return_done[0].await(at + count);
      return_done[1].await(at + count);
      filter_four_stereo_and_music(filters, state,
                                   {drums + 2 * at, bass + 2 * at, voice + 2 * at, ret + 2 * at},
                                   music_lanes, music_state, music + 2 * at, count);
      for (Progress* d : done) d->publish(at + count);
    }
  };
  // Eight lanes take all four stems in one pass at the speed of two pairs.
  const bool in_one = lane_kernels().lanes >= 8 && workers <= 2;
  // The filtered return into the Music stem, and the Music filter.
  auto music_with_return = [&] {
    const BusLanes lanes = make_bus_lanes({music_filter, music_filter, music_filter, music_filter});
    BusLaneState state;
    float* music = b.stems[kMusicStem].data();
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up(b.stop, &progress[kMusicStem], frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      return_filtered.await(at + count);
      add_return_and_filter(lanes, state, ret + 2 * at, music + 2 * at, count);
      progress[kMusicStem].publish(at + count);
    }
  };

  const std::array<float, kStemCount> drives{p.drums_drive, p.bass_drive, p.music_drive,
                                             p.voice_drive};
  constexpr std::size_t kChunksPerBlock = 8;
  const std::size_t chunks = loudness_chunks(floats);
  const std::size_t blocks = (chunks + kChunksPerBlock - 1) / kChunksPerBlock;
  for (std::vector<double>& m : measured.means) m.assign(chunks, 0.0);
  auto chunk_block = [&](std::size_t s, std::size_t block) {
    const std::size_t first = block * kChunksPerBlock;
    const std::size_t last = std::min(chunks, first + kChunksPerBlock);
    const std::size_t begin = first * kLoudnessChunk;
    const std::size_t end = std::min(floats, last * kLoudnessChunk);
    const std::size_t need = std::min(frames, (end + 1) / 2);
    progress[s].await(need);
    throw_if_stopped(b);  // nobody waits for these tasks
    float* data = b.stems[s].data();
    if (drives[s] > 0.0f) saturate(std::span<float>(data + begin, end - begin), drives[s]);
    chunk_mean_squares(data, floats, first, last, measured.means[s].data());
  };
  constexpr std::size_t kProducers = 8;
  constexpr std::array<std::uint32_t, kStemCount> kChunkOrder{kDrumsStem, kBassStem, kVoiceStem,
                                                             kMusicStem};
  parallel_for(kProducers + kStemCount * blocks, workers, [&](std::size_t task) {
    switch (task) {
      case 0:
      case 1: {
        const int c = static_cast<int>(task);
        run_reverb_first_half(reverb[c], b.send.data() + c, ret + c, frames, voiced,
                              &combs_done[c], b.stop);
        return;
      }
      case 2:
      case 3: {
        const int c = static_cast<int>(task - 2);
        run_reverb_second_half(reverb[c], b.send.data() + c, ret + c, frames,
                                     &combs_done[c], &return_done[c], b.stop);
        return;
      }
      case 4:
        if (!in_one) drums_and_bass();
        return;
      case 5:
        if (in_one) all_stems();
        else voice_and_return();
        return;
      case 6:
        if (!in_one) music_with_return();
        return;
      case 7:
        if (!duck_scratch) measured.fresh_duck.resize(frames);
        fill_duck_envelope(duck_scratch ? std::span<float>(b.duck) : measured.fresh_duck,
                           b.kick_frames, rate, p.duck_depth);
        return;
      default: break;
    }
    // The Music stem comes last: its recurrence is the longest.
    const std::size_t k = task - kProducers;
    const std::uint32_t s = k < 3 * blocks ? kChunkOrder[k % 3] : kMusicStem;
    chunk_block(s, k < 3 * blocks ? k / 3 : k - 3 * blocks);
  });
  return measured;
}

// The level phase, frame-wise: loudness gain, ducking, width.
void level_phase(StemBuffers& b, const StyleProfile& style, const MixProfile& p,
                 const Measured& measured, unsigned workers) {
  const std::size_t frames = static_cast<std::size_t>(b.loop_frames);
  const std::array<float, kStemCount> targets{p.drums_target, p.bass_target, p.music_target,
                                              p.voice_target};
  std::array<float, kStemCount> gains{};
  std::array<bool, kStemCount> scaled{};
  for (std::size_t s = 0; s < kStemCount; ++s) {
    scaled[s] = loudness_gain(measured.means[s], targets[s], gains[s]);
  }
  const float* env = measured.duck(b).data();
  const float width = width_of(style);
  // Each block also takes the edge fade and the flush of subnormals, while
  // it is in cache; a loop too short to keep the fades apart does those after.
  const std::uint64_t fade = edge_fade_frames(b.sample_rate);
  const bool finish_in_blocks = b.loop_frames >= 2 * fade;
  constexpr std::size_t kFramesPerBlock = 1 << 16;
  const std::size_t frame_blocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
  throw_if_stopped(b);
  parallel_for(kStemCount * frame_blocks, workers, [&](std::size_t task) {
    throw_if_stopped(b);
    const std::size_t s = task / frame_blocks;
    const std::size_t begin = (task % frame_blocks) * kFramesPerBlock;
    const std::size_t end = std::min(frames, begin + kFramesPerBlock);
    float* data = b.stems[s].data();
    const bool ducked = s == kMusicStem || s == kVoiceStem;
    const bool in_fade = begin < fade || end > b.loop_frames - fade;
    level_frames(data, env, begin, end, scaled[s], gains[s], ducked, width,
                 finish_in_blocks && !in_fade);
    if (finish_in_blocks && in_fade) {
      fade_edge_frames(data, begin, end, b.loop_frames, fade);
      flush_subnormals(std::span<float>(data + 2 * begin, 2 * (end - begin)));
    }
  });
  if (!finish_in_blocks) {
    for (std::vector<float>& stem : b.stems) {
      fade_edges(stem, b.loop_frames, b.sample_rate);
      flush_subnormals(stem);
    }
  }
}

}  // namespace

void mix_down(StemBuffers& b, const StyleProfile& style, unsigned threads,
              const Progress* voiced) {
  const MixProfile& p = mix_profile(style.style);
  // Buffers of another length (only ever made by hand) take the loop's
  // layout first: what lies past the loop is cut, what is missing is silence.
  const std::size_t floats = 2 * static_cast<std::size_t>(b.loop_frames);
  bool laid_out = b.send.size() == floats;
  for (const std::vector<float>& stem : b.stems) laid_out = laid_out && stem.size() == floats;
  if (!laid_out) {
    if (voiced != nullptr) voiced->await(static_cast<std::size_t>(b.loop_frames));
    b.send.resize(floats, 0.0f);
    for (std::vector<float>& stem : b.stems) stem.resize(floats, 0.0f);
  }
  const unsigned workers = resolve_threads(threads);
  // Helpers go to the earliest job with tasks left: the voices' job is
  // there once a first range is done, so waiting tasks of ours cannot keep
  // the voices from their threads.
  if (voiced != nullptr) voiced->await(1);
  const Measured measured = filter_phase(b, p, workers, voiced);
  level_phase(b, style, p, measured, workers);
}

}  // namespace tarvoku
