// exp_float and sin_float in four and eight lanes: every lane gives the
// scalar function's bits, on the fast path and on the registers that fall
// back to the scalar functions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "lanes/float_function_lanes.h"
#include "lanes/lane_kernels.h"
#include "maths/float_functions.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct Case {
  const char* name;
  float (*scalar)(float);
  std::size_t (*four)(float*, std::size_t);
  std::size_t (*eight)(float*, std::size_t);
  double (*in_double)(double);
};

// A stride over all floats, runs over what the sine bass passes (decays'
// exponents, 2 pi multiples of phases), the specials, and floats whose
// result lies close to a float rounding boundary (the lanes' fallback).
std::vector<float> inputs(const Case& c) {
  std::vector<float> x;
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 65521) {
    x.push_back(from_bits(static_cast<std::uint32_t>(b)));
  }
  for (int i = 0; i < 200000; ++i) x.push_back(-40.0f * static_cast<float>(i) / 200000.0f);
  for (int i = 0; i < 200000; ++i) x.push_back(6.2831855f * static_cast<float>(i) / 200000.0f);
  for (const float v : {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1e-40f, 101.0f, -111.0f, 0x1p20f,
                        -0x1p20f, 3e30f}) {
    x.push_back(v);
  }
  int near = 0;
  for (std::uint32_t b = 0x3a000000; b < 0x42000000 && near < 64; b += 7) {
    const double y = c.in_double(static_cast<double>(from_bits(b)));
    if (static_cast<float>(y * (1 - 0x1p-46)) != static_cast<float>(y * (1 + 0x1p-46))) {
      x.push_back(from_bits(b));
      ++near;
    }
  }
  const maths_detail::ExceptionList e = maths_detail::sin_exceptions();
  for (auto* p = e.first; p != e.last; ++p) x.push_back(from_bits(p->x));
  while (x.size() % 8 != 0) x.push_back(1.0f);
  return x;
}

// The inputs in order (runs of neighbours fill registers) and dealt out so
// that each register holds floats from eight places (mixed paths).
std::vector<float> dealt(const std::vector<float>& x) {
  const std::size_t eighth = x.size() / 8;
  std::vector<float> out(x.size());
  for (std::size_t i = 0; i < eighth; ++i) {
    for (std::size_t l = 0; l < 8; ++l) out[8 * i + l] = x[i + l * eighth];
  }
  return out;
}

std::size_t differences(const Case& c, const std::vector<float>& x,
                        std::size_t (*lanes)(float*, std::size_t)) {
  std::vector<float> y = x;
  EXPECT_EQ(lanes(y.data(), y.size()), y.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float want = c.scalar(x[i]);
    const bool same = bits(y[i]) == bits(want) || (std::isnan(y[i]) && std::isnan(want));
    if (!same && n++ == 0) ADD_FAILURE() << c.name << " first differs at 0x" << std::hex << bits(x[i]);
  }
  return n;
}

#if TARVOKU_LANE_OPS
std::size_t exp_four(float* x, std::size_t n) { return exp_in_place_lanes<4>(x, n); }
std::size_t sin_four(float* x, std::size_t n) { return sin_in_place_lanes<4>(x, n); }
#endif
// The widest table's (lane_kernels.h), which does all it is given.
std::size_t exp_widest(float* x, std::size_t n) {
  detail::lane_kernels().exp_in_place(x, n);
  return n;
}
std::size_t sin_widest(float* x, std::size_t n) {
  detail::lane_kernels().sin_in_place(x, n);
  return n;
}

std::vector<Case> cases() {
  std::vector<Case> v{{"exp", exp_float, nullptr, nullptr, [](double x) { return std::exp(x); }},
                      {"sin", sin_float, nullptr, nullptr, [](double x) { return std::sin(x); }}};
#if TARVOKU_LANE_OPS
  v[0].four = exp_four;
  v[1].four = sin_four;
#endif
  if (detail::lane_kernels().lanes == 8) {
    v[0].eight = exp_widest;
    v[1].eight = sin_widest;
  }
  return v;
}

// Also with subnormals flushed, as on the audio thread.
TEST(FloatFunctionLanes, EveryLaneEqualsTheScalarFunction) {
  bool ran = false;
  for (const bool flush : {false, true}) {
    std::optional<ScopedFlushToZero> mode;
    if (flush) mode.emplace();
    for (const Case& c : cases()) {
      const std::vector<float> x = inputs(c);
      for (auto* lanes : {c.four, c.eight}) {
        if (lanes == nullptr) continue;
        ran = true;
        EXPECT_EQ(differences(c, x, lanes), 0u) << c.name << (flush ? ", flushed" : "");
        EXPECT_EQ(differences(c, dealt(x), lanes), 0u) << c.name << ", dealt";
      }
    }
  }
  if (!ran) GTEST_SKIP() << "no lanes in this build";
}

}  // namespace
}  // namespace tarvoku
