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


// A stem's loudness is known once every chunk of it is measured; its level
// work starts then, while the chains of other stems still run.
struct StemLevels {
  std::array<std::vector<double>, kStemCount> means;  // per loudness chunk
  std::array<std::atomic<std::size_t>, kStemCount> blocks_left{};
  Progress duck_ready;  // 1 once the envelope is filled
  // A task that failed lets the level work go, which then does nothing.
  std::atomic<bool> failed{false};
  // The ducking envelope when b.duck is no scratch for it: filled by its
  // task, so that its pages are first touched there.
  std::unique_ptr<float[]> fresh_duck;

  void release_all() {
    failed.store(true, std::memory_order_relaxed);
    duck_ready.publish(1);
  }
};

// The whole mixdown, as one job. The first tasks are the long recurrences,
// independent ones side by side in SIMD lanes, each task following the one
// before it as soon as that has passed a stretch of frames: per reverb
// channel the first four combs, the other four with the all-passes (with
// eight lanes: all eight combs, the all-passes); the return filter; the add
// of the return into the Music stem and the Music filter; the drums and bass
// filters (with few workers in one register, and with eight lanes and few
// workers all five stems in one task); the voice filter. The reverb's chain
// comes first: threads that the voices let go take its links first, each
// about as slow as the reverb, so that each starts while the one before it
// is still early in the loop. Behind them, float-wise tasks
// saturate whole loudness chunks and take their mean squares; the task that
// measures a stem's last chunk then takes it, in blocks of frames on any
// idle threads, through the loudness gain, ducking, width and edge fades, so
// that the stems that follow only the voices are done while the reverb's
// chain still goes on. Per float these are the operations of the steps one
// after another, in the same order. Tasks are handed out in index order, so
// every producer has started before any task waits for it.
void run_mixdown(StemBuffers& b, const StyleProfile& style, const MixProfile& p,
                 unsigned workers, const Progress* voiced) {
  const float rate = b.sample_rate;
  const std::size_t frames = static_cast<std::size_t>(b.loop_frames);
  const std::size_t floats = 2 * frames;
  StemLevels levels;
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
  // One thread runs the reverb's channels side by side, two chains at once.
  const bool one_thread = workers == 1;
  // Eight lanes take all four stems in one pass at the speed of two pairs.
  const bool in_one = lane_kernels().lanes >= 8 && workers <= 2;
  // A stereo stem in stretches behind `before` (when given) and `also`,
  // through `lanes`. The voice filter runs so on its own: the Voice stem is
  // then done with the voices instead of with the reverb, and its silent
  // stretches, where a register shared with the return would still step,
  // cost nothing (bus_lanes.h).
  auto filter_behind = [&](const BusLanes& lanes, float* data, const Progress* before,
                           std::initializer_list<const Progress*> also, Progress* done) {
    BusLaneState state;
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up(b.stop, done, frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      if (before != nullptr) before->await(at + count);
      for (const Progress* a : also) a->await(at + count);
      filter_stereo_lanes(lanes, state, data + 2 * at, count);
      done->publish(at + count);
    }
  };
  // A stem of the voices alone.
  auto filter_alone = [&](const BusFilter& f, std::uint32_t s) {
    filter_behind(make_bus_lanes({f, f, f, f}), b.stems[s].data(), voiced, {}, &progress[s]);
  };
  // The drums and the bass in one register, following the voices.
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
  const std::array<float, kStemCount> targets{p.drums_target, p.bass_target, p.music_target,
                                              p.voice_target};
  constexpr std::size_t kChunksPerBlock = 8;
  const std::size_t chunks = loudness_chunks(floats);
  const std::size_t blocks = (chunks + kChunksPerBlock - 1) / kChunksPerBlock;
  for (std::size_t s = 0; s < kStemCount; ++s) {
    levels.means[s].assign(chunks, 0.0);
    levels.blocks_left[s].store(blocks, std::memory_order_relaxed);
  }
  auto chunk_block = [&](std::size_t s, std::size_t block) {
    const std::size_t first = block * kChunksPerBlock;
    const std::size_t last = std::min(chunks, first + kChunksPerBlock);
    const std::size_t begin = first * kLoudnessChunk;
    const std::size_t end = std::min(floats, last * kLoudnessChunk);
    const std::size_t need = std::min(frames, (end + 1) / 2);
    progress[s].await(need);
    throw_if_stopped(b);
    float* data = b.stems[s].data();
    if (drives[s] > 0.0f) saturate(std::span<float>(data + begin, end - begin), drives[s]);
    chunk_mean_squares(data, floats, first, last, levels.means[s].data());
  };

  if (!duck_scratch) levels.fresh_duck = std::make_unique_for_overwrite<float[]>(frames);
  float* const env = duck_scratch ? b.duck.data() : levels.fresh_duck.get();
  const float width = width_of(style);
  // Each block also takes the edge fade and the flush of subnormals, while
  // it is in cache; a loop too short to keep the fades apart does those after.
  const std::uint64_t fade = edge_fade_frames(rate);
  const bool finish_in_blocks = b.loop_frames >= 2 * fade;
  constexpr std::size_t kFramesPerBlock = 1 << 16;
  const std::size_t frame_blocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
  // The level step of a measured stem, in a job of its own.
  auto level_stem = [&](std::size_t s) {
    float gain = 1.0f;
    const bool scaled = loudness_gain(levels.means[s], targets[s], gain);
    const bool ducked = s == kMusicStem || s == kVoiceStem;
    if (ducked) levels.duck_ready.await(1);
    float* data = b.stems[s].data();
    parallel_for(frame_blocks, workers, [&](std::size_t block) {
      if (levels.failed.load(std::memory_order_relaxed)) return;
      throw_if_stopped(b);
      const std::size_t begin = block * kFramesPerBlock;
      const std::size_t end = std::min(frames, begin + kFramesPerBlock);
      const bool in_fade = begin < fade || end > b.loop_frames - fade;
      level_frames(data, env, begin, end, scaled, gain, ducked, width,
                   finish_in_blocks && !in_fade);
      if (finish_in_blocks && in_fade) {
        fade_edge_frames(data, begin, end, b.loop_frames, fade);
        flush_subnormals(std::span<float>(data + 2 * begin, 2 * (end - begin)));
      }
    });
  };

  // The Music stem's chunks come last: its recurrence is the longest.
  constexpr std::array<std::uint32_t, 3> kChunkOrder{kDrumsStem, kBassStem, kVoiceStem};
  // With more workers the drums and the bass go apart, each through its own
  // silences (bus_lanes.h); with few, one register saves a pass.
  constexpr unsigned kDrumsApartFrom = 5;
  const bool drums_apart = !in_one && workers >= kDrumsApartFrom;

  constexpr std::size_t kProducers = 10;
  const std::size_t tasks = kProducers + kStemCount * blocks;
  parallel_for(tasks, workers, [&](std::size_t task) {
    try {
      switch (task) {
        case 0:
        case 1: {
          if (one_thread) {
            if (task == 0) {
              run_reverb_first_halves(reverb, b.send.data(), ret, frames, voiced, &combs_done,
                                      b.stop);
            }
            return;
          }
          const int c = static_cast<int>(task);
          run_reverb_first_half(reverb[c], b.send.data() + c, ret + c, frames, voiced,
                                &combs_done[c], b.stop);
          return;
        }
        case 2:
        case 3: {
          if (one_thread) {
            if (task == 2) {
              run_reverb_second_halves(reverb, b.send.data(), ret, frames, &combs_done[1],
                                       &return_done, b.stop);
            }
            return;
          }
          const int c = static_cast<int>(task - 2);
          run_reverb_second_half(reverb[c], b.send.data() + c, ret + c, frames, &combs_done[c],
                                 &return_done[c], b.stop);
          return;
        }
        case 4:
          if (!in_one) {
            const BusLanes lanes =
                make_bus_lanes({return_filter, return_filter, return_filter, return_filter});
            filter_behind(lanes, ret, &return_done[0], {&return_done[1]}, &return_filtered);
          }
          return;
        case 5:
          if (!in_one) music_with_return();
          return;
        case 6:
          if (in_one) all_stems();
          else if (drums_apart) filter_alone(drums_filter, kDrumsStem);
          else drums_and_bass();
          return;
        case 7:
          if (drums_apart) filter_alone(bass_filter, kBassStem);
          return;
        case 8:
          if (!in_one) {
            filter_alone(voice_filter, kVoiceStem);
          }
          return;
        case 9:
          fill_duck_envelope(std::span<float>(env, frames), b.kick_frames, rate, p.duck_depth);
          levels.duck_ready.publish(1);
          return;
        default: break;
      }
      throw_if_stopped(b);
      const std::size_t k = task - kProducers;
      const std::uint32_t s = k < 3 * blocks ? kChunkOrder[k % 3] : kMusicStem;
      chunk_block(s, k < 3 * blocks ? k / 3 : k - 3 * blocks);
      // The last block of a stem to finish takes it on.
      if (levels.blocks_left[s].fetch_sub(1, std::memory_order_acq_rel) == 1) level_stem(s);
    } catch (...) {
      levels.release_all();
      throw;
    }
  });
  // A producer that gave up left its stems unfinished.
  throw_if_stopped(b);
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
  run_mixdown(b, style, p, workers, voiced);
}

}  // namespace tarvoku
