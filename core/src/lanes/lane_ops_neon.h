// The lane operations on AArch64 (lane_ops.h): four lanes in NEON registers,
// float32x4_t, int32x4_t and float64x2_t, with the names and the meaning of
// the x86-64 ones (lane_ops_x86.h), so that every kernel builds unchanged.
// Masks are float registers of all-ones lanes, as SSE's are. A64's vector
// arithmetic is IEEE (subnormals kept unless the FPCR flushes them), and no
// fused multiply-add is written here: every lane gives SSE2's bits.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace tarvoku::lanes {
namespace {

constexpr std::int64_t kWholeBits = std::int64_t{0x433} << 52;  // of the double 2^52
inline std::int64_t index_bits(const float* p, std::ptrdiff_t k) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p) +
                                   static_cast<std::uintptr_t>(k * 4) -
                                   (static_cast<std::uintptr_t>(kWholeBits) << 2));
}

template <int kLanes>
struct Lanes;

template <>
struct Lanes<4> {
  using Float = float32x4_t;
  using Int = int32x4_t;
  static constexpr int kWidth = 4;
  static float32x4_t splat(float v) { return vdupq_n_f32(v); }
  static int32x4_t splat_int(std::int32_t v) { return vdupq_n_s32(v); }
  static float32x4_t load(const float* p) { return vld1q_f32(p); }
  static void store(float* p, float32x4_t v) { vst1q_f32(p, v); }
  static int32x4_t load_int(const std::int32_t* p) { return vld1q_s32(p); }
  static void store_int(std::int32_t* p, int32x4_t v) { vst1q_s32(p, v); }

  // Doubles: a register holds half the lanes, the low one lanes [0, 2).
  // truncate() and to_float() of one give those lanes' int32s or floats in
  // the low half of a register (the high half zero); join() puts two such
  // halves side by side.
  using Double = float64x2_t;
  static float64x2_t load_double(const double* p) { return vld1q_f64(p); }
  static void store_double(double* p, float64x2_t v) { vst1q_f64(p, v); }
  static float64x2_t to_double(int32x4_t v) { return vcvtq_f64_s64(vmovl_s32(vget_low_s32(v))); }
  static float64x2_t splat_double(double v) { return vdupq_n_f64(v); }
  // Lanes [0, 2) or [2, 4) of a float register, widened.
  static float64x2_t low_to_double(float32x4_t v) { return vcvt_f64_f32(vget_low_f32(v)); }
  static float64x2_t high_to_double(float32x4_t v) { return vcvt_high_f64_f32(v); }
  static float32x4_t join(float32x4_t lo, float32x4_t hi) {
    return vcombine_f32(vget_low_f32(lo), vget_low_f32(hi));
  }
  // Addresses, 64 bits, one for each lane of a register of doubles (see
  // index_base() in lane_ops_x86.h: the same form).
  using Address = int64x2_t;
  static int64x2_t index_base(const float* const* p, std::ptrdiff_t k) {
    const std::int64_t bits[2] = {index_bits(p[0], k), index_bits(p[1], k)};
    return vld1q_s64(bits);
  }
  static void store_addresses(const float** to, int64x2_t a) {
    vst1q_s64(reinterpret_cast<std::int64_t*>(to), a);
  }
  static int32x4_t join(int32x4_t lo, int32x4_t hi) {
    return vcombine_s32(vget_low_s32(lo), vget_low_s32(hi));
  }

  static float32x4_t splat_pairs(float a, float b) {
    const float v[4] = {a, b, a, b};
    return vld1q_f32(v);
  }
  static float32x4_t load_pairs(const float* p) {
    return vcombine_f32(vdup_n_f32(p[0]), vdup_n_f32(p[1]));
  }

  static void load_quads(const float* const* at, float32x4_t& q0, float32x4_t& q1,
                         float32x4_t& q2, float32x4_t& q3);
  static void store_quads(float* const* at, float32x4_t q0, float32x4_t q1, float32x4_t q2,
                          float32x4_t q3);
  // Float by float, so that the other channel's floats are never touched.
  static float32x4_t load_every_second(const float* p) {
    const float v[4] = {p[0], p[2], p[4], p[6]};
    return vld1q_f32(v);
  }
  static void store_every_second(float* p, float32x4_t v) {
    vst1q_lane_f32(p, v, 0);
    vst1q_lane_f32(p + 2, v, 1);
    vst1q_lane_f32(p + 4, v, 2);
    vst1q_lane_f32(p + 6, v, 3);
  }
  static float32x4_t load_stereo_frames(const float* const* p, std::size_t at) {
    return vcombine_f32(vld1_f32(p[0] + at), vld1_f32(p[1] + at));
  }
  static void store_stereo_frames(float* const* p, std::size_t at, float32x4_t v) {
    vst1_f32(p[0] + at, vget_low_f32(v));
    vst1_f32(p[1] + at, vget_high_f32(v));
  }
  static float32x4_t load_frame(const float* p) { return vcombine_f32(vld1_f32(p), vdup_n_f32(0.0f)); }
  static void store_frame(float* p, float32x4_t v) { vst1_f32(p, vget_low_f32(v)); }
};

inline float32x4_t add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
inline float32x4_t sub(float32x4_t a, float32x4_t b) { return vsubq_f32(a, b); }
inline float32x4_t mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
inline float32x4_t div(float32x4_t a, float32x4_t b) { return vdivq_f32(a, b); }
inline float32x4_t as_float(int32x4_t v) { return vreinterpretq_f32_s32(v); }
inline int32x4_t as_int(float32x4_t v) { return vreinterpretq_s32_f32(v); }
inline float32x4_t bit_and(float32x4_t a, float32x4_t b) {
  return as_float(vandq_s32(as_int(a), as_int(b)));
}
inline float32x4_t bit_or(float32x4_t a, float32x4_t b) {
  return as_float(vorrq_s32(as_int(a), as_int(b)));
}
inline float32x4_t bit_xor(float32x4_t a, float32x4_t b) {
  return as_float(veorq_s32(as_int(a), as_int(b)));
}
inline float32x4_t and_not(float32x4_t a, float32x4_t b) {  // ~a & b
  return as_float(vbicq_s32(as_int(b), as_int(a)));
}
inline float32x4_t select(float32x4_t mask, float32x4_t yes, float32x4_t no) {
  return vbslq_f32(vreinterpretq_u32_f32(mask), yes, no);
}
// Bit l is lane l's sign, as SSE's movemask gives it.
inline int sign_mask(float32x4_t v) {
  const uint32x4_t sign = vshrq_n_u32(vreinterpretq_u32_f32(v), 31);
  const std::int32_t place[4] = {0, 1, 2, 3};
  return static_cast<int>(vaddvq_u32(vshlq_u32(sign, vld1q_s32(place))));
}
// Toward zero; only ever given values in the int32 range, where this
// agrees with SSE's conversion.
inline int32x4_t truncate(float32x4_t v) { return vcvtq_s32_f32(v); }
inline float32x4_t to_float(int32x4_t v) { return vcvtq_f32_s32(v); }

inline int32x4_t add(int32x4_t a, int32x4_t b) { return vaddq_s32(a, b); }
inline int32x4_t sub(int32x4_t a, int32x4_t b) { return vsubq_s32(a, b); }
inline int32x4_t bit_and(int32x4_t a, int32x4_t b) { return vandq_s32(a, b); }
inline int32x4_t bit_or(int32x4_t a, int32x4_t b) { return vorrq_s32(a, b); }
inline int32x4_t and_not(int32x4_t a, int32x4_t b) { return vbicq_s32(b, a); }
inline int32x4_t less(int32x4_t a, int32x4_t b) { return vreinterpretq_s32_u32(vcltq_s32(a, b)); }
inline int32x4_t greater(int32x4_t a, int32x4_t b) {
  return vreinterpretq_s32_u32(vcgtq_s32(a, b));
}
inline int32x4_t equal(int32x4_t a, int32x4_t b) { return vreinterpretq_s32_u32(vceqq_s32(a, b)); }
template <int kBits>
inline int32x4_t shift_left(int32x4_t v) { return vshlq_n_s32(v, kBits); }
template <int kBits>
inline int32x4_t shift_right_signed(int32x4_t v) { return vshrq_n_s32(v, kBits); }

inline float64x2_t add(float64x2_t a, float64x2_t b) { return vaddq_f64(a, b); }
inline float64x2_t sub(float64x2_t a, float64x2_t b) { return vsubq_f64(a, b); }
inline float64x2_t mul(float64x2_t a, float64x2_t b) { return vmulq_f64(a, b); }
inline float64x2_t double_pair(double a, double b) {
  return vcombine_f64(vdup_n_f64(a), vdup_n_f64(b));
}
inline float32x4_t even_lanes_twice(float32x4_t v) { return vtrn1q_f32(v, v); }
inline float32x4_t odd_lanes_twice(float32x4_t v) { return vtrn2q_f32(v, v); }
inline float32x4_t even_odd(float32x4_t a, float32x4_t b) {
  return vtrn1q_f32(a, vextq_f32(b, b, 1));
}
inline int32x4_t truncate(float64x2_t v) {
  return vcombine_s32(vmovn_s64(vcvtq_s64_f64(v)), vdup_n_s32(0));
}
inline float32x4_t to_float(float64x2_t v) { return vcombine_f32(vcvt_f32_f64(v), vdup_n_f32(0.0f)); }
inline float64x2_t whole_part(float64x2_t v) { return vrndq_f64(v); }
inline int64x2_t index_address(int64x2_t base, float64x2_t whole) {
  return vaddq_s64(base, vshlq_n_s64(vreinterpretq_s64_f64(vaddq_f64(whole, vdupq_n_f64(0x1p52))), 2));
}
inline float64x2_t bit_and(float64x2_t a, float64x2_t b) {
  return vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(a), vreinterpretq_u64_f64(b)));
}
inline float64x2_t less_equal(float64x2_t a, float64x2_t b) { return vreinterpretq_f64_u64(vcleq_f64(a, b)); }
inline float64x2_t greater_equal(float64x2_t a, float64x2_t b) {
  return vreinterpretq_f64_u64(vcgeq_f64(a, b));
}
inline bool all_lanes(float64x2_t mask) { return vminvq_u32(vreinterpretq_u32_f64(mask)) != 0; }

// Rows a, b, c, d of a 4x4 block become its columns.
inline void transpose_quads(float32x4_t& a, float32x4_t& b, float32x4_t& c, float32x4_t& d) {
  const float32x4x2_t ab = vtrnq_f32(a, b);  // a0 b0 a2 b2 | a1 b1 a3 b3
  const float32x4x2_t cd = vtrnq_f32(c, d);
  a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
  b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
  c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
  d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

inline void Lanes<4>::load_quads(const float* const* at, float32x4_t& q0, float32x4_t& q1,
                                 float32x4_t& q2, float32x4_t& q3) {
  q0 = vld1q_f32(at[0]);
  q1 = vld1q_f32(at[1]);
  q2 = vld1q_f32(at[2]);
  q3 = vld1q_f32(at[3]);
  transpose_quads(q0, q1, q2, q3);
}

inline void Lanes<4>::store_quads(float* const* at, float32x4_t q0, float32x4_t q1,
                                  float32x4_t q2, float32x4_t q3) {
  transpose_quads(q0, q1, q2, q3);
  vst1q_f32(at[0], q0);
  vst1q_f32(at[1], q1);
  vst1q_f32(at[2], q2);
  vst1q_f32(at[3], q3);
}

inline void transpose(float32x4_t (&rows)[4]) { transpose_quads(rows[0], rows[1], rows[2], rows[3]); }

inline bool all_lanes(float32x4_t mask) { return vminvq_u32(vreinterpretq_u32_f32(mask)) != 0; }
inline bool any_lane(float32x4_t mask) { return vmaxvq_u32(vreinterpretq_u32_f32(mask)) != 0; }

// Float compares, false in a lane holding a NaN.
inline float32x4_t less(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_u32(vcltq_f32(a, b));
}
inline float32x4_t greater(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_u32(vcgtq_f32(a, b));
}
inline float32x4_t greater_equal(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_u32(vcgeq_f32(a, b));
}

template <int kLanes>
typename Lanes<kLanes>::Float gather(const float* const* p, std::size_t i);
template <>
inline float32x4_t gather<4>(const float* const* p, std::size_t i) {
  const float v[4] = {p[0][i], p[1][i], p[2][i], p[3][i]};
  return vld1q_f32(v);
}

// rows[l][2i] = lane l of a, rows[l][2i + 1] = lane l of b.
inline void store_pairs(float* const* rows, std::size_t i, float32x4_t a, float32x4_t b) {
  const float32x4_t ab01 = vzip1q_f32(a, b);  // a0 b0 a1 b1
  const float32x4_t ab23 = vzip2q_f32(a, b);
  vst1_f32(rows[0] + 2 * i, vget_low_f32(ab01));
  vst1_f32(rows[1] + 2 * i, vget_high_f32(ab01));
  vst1_f32(rows[2] + 2 * i, vget_low_f32(ab23));
  vst1_f32(rows[3] + 2 * i, vget_high_f32(ab23));
}

// out[2i] += y[i] and out[2i + 1] += y[i] for the lanes' i.
inline void add_to_both_channels(float* out, float32x4_t y) {
  vst1q_f32(out, vaddq_f32(vld1q_f32(out), vzip1q_f32(y, y)));
  vst1q_f32(out + 4, vaddq_f32(vld1q_f32(out + 4), vzip2q_f32(y, y)));
}

}  // namespace
}  // namespace tarvoku::lanes
