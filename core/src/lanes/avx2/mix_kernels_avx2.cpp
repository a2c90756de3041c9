// The mixdown's kernels in eight lanes: the saturation, the bus filters of
// four stems at once, the level step, the reverb's halves (wide_kernels.h).
#include "lanes/bus_lanes.h"
#include "lanes/level_lanes.h"
#include "lanes/reverb_lanes.h"
#include "lanes/tanh_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

void saturate(float* x, std::size_t n, float drive, float norm) {
  // Sixteen lanes first: tanh's chain is long enough that two registers in
  // flight nearly halve its time.
  saturate_all<16>(x, n, drive, norm);
}

// Reads eight filters and eight states, left before right for each stem, and writes the states
// back, so consecutive blocks continue without a break.
void filter_four_stems(const detail::BusFilter* filters, detail::BusState* st,
                       float* const* stems, std::size_t frames) {
  detail::filter_stems_in_lanes<8>(filters, st, stems, frames);
}

// The order of stems matters: stems[3] is what gets mixed into music after filtering. Both st and
// music_state are updated for the next block.
void filter_four_stems_and_music(const detail::BusFilter* filters, detail::BusState* st,
                                 float* const* stems, const detail::BusLanes& music_lanes,
                                 detail::BusLaneState& music_state, float* music, float level,
                                 std::size_t frames) {
  detail::filter_stems_and_music_in_lanes<8>(filters, st, stems, music_lanes, music_state, music,
                                             level, frames);
}

// Only the lane width is fixed here; scaled, ducked and flush go on as run-time values.
void level_frames(float* stem, const float* env, std::size_t begin, std::size_t end, bool scaled,
                  float gain, bool ducked, float width, bool flush) {
  detail::level_frames_in_lanes<8>(stem, env, begin, end, scaled, gain, ducked, width, flush);
}

// The template arguments choose the half: the comb range 0 to kCombs, with the last flag off.
void reverb_combs(const detail::ReverbLines& rv, const float* send, float* out, std::size_t begin,
                  std::size_t end) {
  detail::reverb_frames<8, 0, detail::kCombs, false>(rv, send, out, begin, end);
}

// Here the comb range is empty, kCombs to kCombs, and the last flag is on, so no comb runs a
// second time.
void reverb_allpasses(const detail::ReverbLines& rv, const float* send, float* out,
                      std::size_t begin, std::size_t end) {
  detail::reverb_frames<8, detail::kCombs, detail::kCombs, true>(rv, send, out, begin, end);
}

// Must keep the same range and flag as reverb_combs, or the paired and single forms would split
// the work differently.
void reverb_combs_pair(const detail::ReverbLines* rv, const float* send, float* out,
                       std::size_t begin, std::size_t end) {
  detail::reverb_frames_pair<8, 0, detail::kCombs, false>(rv, send, out, begin, end);
}

// Likewise tied to reverb_allpasses: an empty comb range with the flag on.
void reverb_allpasses_pair(const detail::ReverbLines* rv, const float* send, float* out,
                           std::size_t begin, std::size_t end) {
  detail::reverb_frames_pair<8, detail::kCombs, detail::kCombs, true>(rv, send, out, begin, end);
}

}  // namespace tarvoku::wide
