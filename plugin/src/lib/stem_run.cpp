// The stems played into the outputs, four frames to a vector of SSE.
#include "stem_run.h"

// A build without SIMD (TARVOKU_LANE_OPS=0, from the core) takes the plain
// C++ of play_frame alone.
#if (defined(__SSE2__) || defined(_M_X64)) && !(defined(TARVOKU_LANE_OPS) && TARVOKU_LANE_OPS == 0)
#include <emmintrin.h>
#define TARVOKU_STEM_RUN_SSE 1
#endif

#include <cstddef>

#include "tarvoku/stem_mix.h"

namespace tarvoku {

namespace {

float gain_at(const StemRun& run, std::size_t k, std::uint32_t j) {
  return run.gains[k][run.gain_per_frame ? j : 0];
}

// One frame, the reference every vector lane equals: the core's stem sum.
void play_frame(const StemRun& run, std::uint32_t j) {
  StemGains gain{};
  for (std::size_t k = 0; k < kStemCount; ++k) {
    gain[k] = gain_at(run, k, j);
    if (run.aux_left[k] != nullptr) {
      run.aux_left[k][j] = run.stems[k][2 * j] * gain[k];
      run.aux_right[k][j] = run.stems[k][2 * j + 1] * gain[k];
    }
  }
  if (run.main_left != nullptr) run.main_left[j] = mixed_sample(run.stems, gain, 2 * j);
  if (run.main_right != nullptr) run.main_right[j] = mixed_sample(run.stems, gain, 2 * j + 1);
}

#if defined(TARVOKU_STEM_RUN_SSE)
// Frames j..j+3: two vectors of interleaved pairs per stem. The gain is the
// same for both channels of a frame, so the products and sums need no
// reordering; only the results are split into left and right. `run` is a
// copy of the caller's, so that its pointers stay in registers.
template <bool kGainPerFrame>
void play_vectors(const StemRun run, std::uint32_t frames) {
  __m128 fixed_gain[kStemCount];
  for (std::size_t k = 0; k < kStemCount; ++k) {
    fixed_gain[k] = kGainPerFrame ? _mm_setzero_ps() : _mm_set1_ps(run.gains[k][0]);
  }
  for (std::uint32_t j = 0; j + 4 <= frames; j += 4) {
    __m128 sum_a = _mm_setzero_ps();  // frames j, j+1
    __m128 sum_b = _mm_setzero_ps();  // frames j+2, j+3
    for (std::size_t k = 0; k < kStemCount; ++k) {
      __m128 gain_a = fixed_gain[k];
      __m128 gain_b = fixed_gain[k];
      if (kGainPerFrame) {
        const __m128 g = _mm_loadu_ps(run.gains[k] + j);
        gain_a = _mm_unpacklo_ps(g, g);
        gain_b = _mm_unpackhi_ps(g, g);
      }
      const float* s = run.stems[k] + 2 * j;
      const __m128 product_a = _mm_mul_ps(_mm_loadu_ps(s), gain_a);
      const __m128 product_b = _mm_mul_ps(_mm_loadu_ps(s + 4), gain_b);
      if (run.aux_left[k] != nullptr) {
        _mm_storeu_ps(run.aux_left[k] + j, _mm_shuffle_ps(product_a, product_b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(run.aux_right[k] + j, _mm_shuffle_ps(product_a, product_b, _MM_SHUFFLE(3, 1, 3, 1)));
      }
      sum_a = _mm_add_ps(sum_a, product_a);
      sum_b = _mm_add_ps(sum_b, product_b);
    }
    if (run.main_left != nullptr) {
      _mm_storeu_ps(run.main_left + j, _mm_shuffle_ps(sum_a, sum_b, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    if (run.main_right != nullptr) {
      _mm_storeu_ps(run.main_right + j, _mm_shuffle_ps(sum_a, sum_b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  }
}
#endif

}  // namespace

void play_stem_run(const StemRun& run) {
  std::uint32_t j = 0;
#if defined(TARVOKU_STEM_RUN_SSE)
  if (run.gain_per_frame) {
    play_vectors<true>(run, run.frames);
  } else {
    play_vectors<false>(run, run.frames);
  }
  j = run.frames - run.frames % 4;
#endif
  for (; j < run.frames; ++j) play_frame(run, j);
}

}  // namespace tarvoku
