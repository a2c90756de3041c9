// The kernel tables of the widths this build has, and the choice among them
// (lane_kernels.h): the four-lane kernels (or, without lanes, the plain
// ones) are built here; the eight-lane ones come from lanes/avx2.
#include "lanes/lane_kernels.h"

#include <atomic>

#include "lanes/bus_lanes.h"
#include "lanes/float_function_lanes.h"
#include "lanes/level_lanes.h"
#include "lanes/reverb_lanes.h"
#include "lanes/sample_lanes.h"
#include "lanes/saw_lanes.h"
#include "lanes/sine_lanes.h"
#include "lanes/tanh_lanes.h"
#if TARVOKU_WIDE_LANES
#include "lanes/wide_kernels.h"
#endif

namespace tarvoku::detail {

namespace {

// 1: plain C++.
constexpr int kLanes = TARVOKU_LANE_OPS ? 4 : 1;

// The table needs a plain function pointer, so this wrapper and the ones like it below fix the
// lane count at kLanes: 4 with lane operations, 1 without.
void saturate(float* x, std::size_t n, float drive, float norm) {
  saturate_all<kLanes>(x, n, drive, norm);
}

// Two stereo stems are four channels, one per lane, so a call uses filters[0] to filters[3] and
// st[0] to st[3]. The wide table holds this same function.
void filter_two_stems(const BusFilter* filters, BusState* st, float* const* stems,
                      std::size_t frames) {
#if TARVOKU_LANE_OPS
  filter_stems_in_lanes<4>(filters, st, stems, frames);
#else
  // The plain form takes the number of stems as an argument, here 2; the lane form has its width,
  // 4, as a template argument instead.
  filter_stems_plain(filters, st, stems, 2, frames);
#endif
}

void filter_one_stem(const BusLanes& f, BusLaneState& st, float* stem, std::size_t frames) {
#if TARVOKU_LANE_OPS
  filter_stem_in_lanes(f, st, stem, frames);
#else
  filter_stem_plain(f, st, stem, frames);
#endif
}

// Works as two passes of two stems, each running over all the frames before the next starts.
void filter_four_stems(const BusFilter* filters, BusState* st, float* const* stems,
                       std::size_t frames) {
  filter_two_stems(filters, st, stems, frames);
  // Stem k owns entries 2k and 2k + 1, so stems 2 and 3 start at entry 4 of both filters and st,
  // while the stem pointers advance by only 2.
  filter_two_stems(filters + 4, st + 4, stems + 2, frames);
}

void add_return(const BusLanes& music_lanes, BusLaneState& music_state, float level,
                const float* ret, float* music, std::size_t frames) {
#if TARVOKU_LANE_OPS
  add_return_in_lanes(music_lanes, music_state, level, ret, music, frames);
#else
  add_return_plain(music_lanes, music_state, level, ret, music, frames);
#endif
}

void filter_four_stems_and_music(const BusFilter* filters, BusState* st, float* const* stems,
                                 const BusLanes& music_lanes, BusLaneState& music_state,
                                 float* music, float level, std::size_t frames) {
  filter_four_stems(filters, st, stems, frames);
  // This has to follow the filtering: stems[3] is the reverb return, and add_return must read it
  // after its own bus filter has run over it.
  add_return(music_lanes, music_state, level, stems[3], music, frames);
}

void add_sample_row(const float* row, std::size_t frames, float gain_l, float gain_r,
                    float amount, float* out, float* send) {
  // send is handed on as it came, null included.
  add_sample_row_all<kLanes>(row, frames, gain_l, gain_r, amount, out, send);
}

void sine_envelope(SineBlock& b, std::size_t count) { sine_envelope_all<kLanes>(b, count); }

void sine_finish(const SineBlock& b, std::size_t count, float* out) {
  sine_finish_all<kLanes>(b, count, out);
}

// With kLanes 4 and n = 10, two registers take x[0] to x[7] and the scalar loop takes the last
// two; with kLanes 1 the scalar loop takes all ten.
void exp_in_place(float* x, std::size_t n) { exp_in_place_all<kLanes>(x, n); }

void sin_in_place(float* x, std::size_t n) { sin_in_place_all<kLanes>(x, n); }

// The initialisers must stay in the order LaneKernels declares its fields, and a pointer field
// left out would silently be null. The table has static storage, so the reference lane_kernels()
// hands out stays valid.
constexpr LaneKernels kNarrow{
    .lanes = kLanes,
    .saturate = saturate,
    .filter_two_stems = filter_two_stems,
    .filter_four_stems = filter_four_stems,
    .filter_one_stem = filter_one_stem,
    .add_return = add_return,
    .filter_four_stems_and_music = filter_four_stems_and_music,
    .level_frames = level_frames_in_lanes<kLanes>,
#if TARVOKU_LANE_OPS
    // Four combs in each half, so that the two halves take equal time.
    .reverb_first_half = reverb_frames<4, 0, 4, false>,
    .reverb_second_half = reverb_frames<4, 4, kCombs, true>,
    .reverb_first_halves = reverb_frames_pair<4, 0, 4, false>,
    .reverb_second_halves = reverb_frames_pair<4, 4, kCombs, true>,
    .voice_sample_notes = voice_sample_lanes<4>,
#else
    .reverb_first_half = reverb_frames_plain<0, 4, false>,
    .reverb_second_half = reverb_frames_plain<4, kCombs, true>,
    .reverb_first_halves = reverb_frames_pair_plain<0, 4, false>,
    .reverb_second_halves = reverb_frames_pair_plain<4, kCombs, true>,
    .voice_sample_notes = nullptr,
#endif
    .add_sample_row = add_sample_row,
    .sine_envelope = sine_envelope,
    .sine_finish = sine_finish,
    .exp_in_place = exp_in_place,
    .sin_in_place = sin_in_place,
#if TARVOKU_LANE_OPS
    .saw_steps_4 = run_saw_lanes<4>,
#else
    .saw_steps_4 = nullptr,
#endif
    .saw_steps_8 = nullptr,
};

#if TARVOKU_WIDE_LANES
// The stages with no eight-lane form keep their four-lane one.
constexpr LaneKernels kWide{
    .lanes = 8,
    .saturate = wide::saturate,
    .filter_two_stems = filter_two_stems,
    .filter_four_stems = wide::filter_four_stems,
    .filter_one_stem = filter_one_stem,
    .add_return = add_return,
    .filter_four_stems_and_music = wide::filter_four_stems_and_music,
    .level_frames = wide::level_frames,
    .reverb_first_half = wide::reverb_combs,
    .reverb_second_half = wide::reverb_allpasses,
    .reverb_first_halves = wide::reverb_combs_pair,
    .reverb_second_halves = wide::reverb_allpasses_pair,
    .voice_sample_notes = wide::voice_sample_notes,
    .add_sample_row = wide::add_sample_row,
    .sine_envelope = wide::sine_envelope,
    .sine_finish = wide::sine_finish,
    .exp_in_place = wide::exp_in_place,
    .sin_in_place = wide::sin_in_place,
    .saw_steps_4 = wide::saw_steps_4,
    .saw_steps_8 = wide::saw_steps_8,
};

bool processor_runs_avx2() {
  // Also false when the system does not save the wide registers (libgcc
  // checks XCR0).
  __builtin_cpu_init();
  // The builtin promises only a nonzero int for a supported feature, hence the comparison.
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// Holding the flag in a function-local static means it is set to true on first use, even if that
// comes from another file's static initialiser.
std::atomic<bool>& wide_allowed() {
  static std::atomic<bool> flag{true};
  return flag;
}

}  // namespace

const LaneKernels& lane_kernels() {
#if TARVOKU_WIDE_LANES
  // The processor is asked once, on the first call, and concurrent first calls wait for that
  // answer.
  static const bool runs = processor_runs_avx2();
  // The flag is read on every call, so a change affects later calls, while a reference already
  // taken keeps its table. Relaxed order is enough because the flag publishes no other data: both
  // tables are constants.
  if (runs && wide_allowed().load(std::memory_order_relaxed)) return kWide;
#endif
  return kNarrow;
}

// Passing true only lifts the ban: the processor test in lane_kernels() still has to pass. In a
// build without the wide units the flag is never read.
void allow_wide_lanes(bool allowed) { wide_allowed().store(allowed, std::memory_order_relaxed); }

}  // namespace tarvoku::detail
