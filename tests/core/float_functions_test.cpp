// The engine's exp, exp2, exp10, sin and x^(3/4) against a high-precision
// reference: correctly rounded on a sample of every float and every edge
// here, on all 2^32 floats in the disabled exhaustive check.
#include <gtest/gtest.h>

#if TARVOKU_HAVE_MPFR

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maths/float_functions.h"

namespace tarvoku {
namespace {

using maths_detail::ExceptionList;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int mpfr_three_quarters(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t rnd) {
  mpfr_t e;
  mpfr_init2(e, 8);
  mpfr_set_d(e, 0.75, MPFR_RNDN);
  const int inexact = mpfr_pow(y, x, e, rnd);
  mpfr_clear(e);
  return inexact;
}

double three_quarters(double x) { return std::pow(x, 0.75); }
double exp10_double(double x) { return std::pow(10.0, x); }

struct Function {
  const char* name;
  float (*ours)(float);
  double (*in_double)(double);  // a fast filter: within a double step or so
  MpfrFunction exact;
  ExceptionList (*exceptions)();
  std::vector<float> edges;  // where the evaluation changes course
};

// f(x) rounded to nearest float by MPFR, with binary32's exponent range
// (subnormals and overflow included).
float mpfr_rounded(MpfrFunction f, float x) {
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t in;
  mpfr_t out;
  mpfr_init2(in, 24);
  mpfr_init2(out, 24);
  mpfr_set_flt(in, x, MPFR_RNDN);
  int inexact = f(out, in, MPFR_RNDN);
  inexact = mpfr_check_range(out, inexact, MPFR_RNDN);
  mpfr_subnormalize(out, inexact, MPFR_RNDN);
  const float y = mpfr_get_flt(out, MPFR_RNDN);
  mpfr_clear(in);
  mpfr_clear(out);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return y;
}

bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// The correctly rounded f(x): from the double function where that lies far
// from a float rounding boundary (its error is a double step or two, the
// margin 2^-40) or is infinite or NaN (far past the float range, or no
// result), otherwise, and wherever ours differs, from MPFR.
float reference(const Function& f, float x, float ours) {
  const double y = f.in_double(static_cast<double>(x));
  const double margin = y * 0x1p-40;
  const auto near = static_cast<float>(y);
  const bool clear = !std::isfinite(y) ||
                     static_cast<float>(y - margin) == static_cast<float>(y + margin);
  if (clear && same(near, ours)) return near;
  return mpfr_rounded(f.exact, x);
}

struct Mismatch {
  std::uint32_t x;
  std::uint32_t ours;
  std::uint32_t right;
};

void check(const Function& f, float x, std::vector<Mismatch>& out) {
  const float ours = f.ours(x);
  const float right = reference(f, x, ours);
  if (!same(ours, right)) out.push_back({bits(x), bits(ours), bits(right)});
}

const std::vector<Function>& functions() {
  static const std::vector<Function> list = [] {
    const float ln2 = 0.6931472f;
    std::vector<Function> v{
        {"exp", exp_float, [](double x) { return std::exp(x); }, mpfr_exp,
         maths_detail::exp_exceptions,
         // the bounds, overflow, the subnormal results, ln2/128
         {-110.0f, 100.0f, 88.72284f, -87.33655f, -103.97208f, ln2 / 128.0f}},
        {"exp2", exp2_float, [](double x) { return std::exp2(x); }, mpfr_exp2,
         maths_detail::exp2_exceptions, {-160.0f, 140.0f, 128.0f, -126.0f, -149.0f, 1.0f / 128.0f}},
        {"exp10", exp10_float, exp10_double, mpfr_exp10, maths_detail::exp10_exceptions,
         {-48.0f, 42.0f, 38.53184f, -37.92978f, -44.85346f, 0.30103f / 128.0f}},
        {"sin", sin_float, [](double x) { return std::sin(x); }, mpfr_sin,
         maths_detail::sin_exceptions, {0x1p20f, 0x1p-12f, 0x1p-126f, 0x1p127f}},
        {"x^(3/4)", pow_three_quarters, three_quarters, mpfr_three_quarters,
         maths_detail::pow_three_quarters_exceptions, {0x1p-126f, 1.0f, 0x1p127f}},
    };
    // sin: near multiples of pi/2 (the reduction's cancellations), on both
    // sides of the switch of method at 2^20.
    for (const float q : {1.0f, 2.0f, 3.0f, 4.0f, 7.0f, 100.0f, 12345.0f, 6.5e5f, 1.3e6f}) {
      v[3].edges.push_back(static_cast<float>(q * 1.5707963267948966));
    }
    return v;
  }();
  return list;
}

// A stride over all floats (odd, so low bits vary), runs of neighbours
// around every edge (both signs), the exceptions and the special values.
std::vector<float> sample(const Function& f) {
  std::vector<float> x;
  constexpr std::uint64_t kStride = 2039;
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += kStride) {
    x.push_back(from_bits(static_cast<std::uint32_t>(b)));
  }
  for (const float edge : f.edges) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t at = bits(edge) & 0x7fffffffu;
      for (std::uint32_t d = 0; d < 4096; ++d) x.push_back(from_bits((at - 2048 + d) | sign));
    }
  }
  const ExceptionList e = f.exceptions();
  for (auto* p = e.first; p != e.last; ++p) {
    for (std::uint32_t d = 0; d < 3; ++d) x.push_back(from_bits(p->x - 1 + d));
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const float v : {0.0f, kInf, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::quiet_NaN(), from_bits(0x7f800001)}) {
    x.push_back(v);
    x.push_back(-v);
  }
  return x;
}

std::string describe(const std::vector<Mismatch>& m) {
  std::string s;
  char line[96];
  for (std::size_t i = 0; i < std::min<std::size_t>(m.size(), 8); ++i) {
    std::snprintf(line, sizeof line, " x 0x%08x: 0x%08x, right 0x%08x;", m[i].x, m[i].ours,
                  m[i].right);
    s += line;
  }
  return s;
}

class FloatFunctions : public testing::TestWithParam<std::size_t> {};

TEST_P(FloatFunctions, CorrectlyRoundedOnASampleAndEveryEdge) {
  const Function& f = functions()[GetParam()];
  std::vector<Mismatch> wrong;
  for (const float x : sample(f)) check(f, x, wrong);
  EXPECT_TRUE(wrong.empty()) << f.name << ":" << describe(wrong);
}

// Every exception is a float whose neighbours' results bracket it: a
// table entry cannot name a value off by more than the evaluation errs.
TEST_P(FloatFunctions, ExceptionsAreSortedAndNextToTheEvaluation) {
  const Function& f = functions()[GetParam()];
  const ExceptionList e = f.exceptions();
  EXPECT_TRUE(std::is_sorted(e.first, e.last, [](auto& a, auto& b) { return a.x < b.x; }));
  for (auto* p = e.first; p != e.last; ++p) {
    const double y = f.in_double(static_cast<double>(from_bits(p->x)));
    EXPECT_LE(std::abs(static_cast<double>(from_bits(p->y)) - y),
              std::abs(y) * 0x1p-23) << f.name << " 0x" << std::hex << p->x;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, FloatFunctions, testing::Range<std::size_t>(0, 5),
                         [](const auto& info) {
                           std::string n = functions()[info.param].name;
                           std::replace_if(n.begin(), n.end(),
                                           [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

TEST(FloatFunctions, KnownValues) {
  // Exact cases and the specials, which the rounding must not disturb.
  EXPECT_EQ(exp_float(0.0f), 1.0f);
  EXPECT_EQ(exp_float(-std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(exp_float(89.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(exp2_float(-149.0f), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(exp2_float(10.0f), 1024.0f);
  EXPECT_EQ(exp10_float(3.0f), 1000.0f);
  EXPECT_EQ(exp10_float(10.0f), 1e10f);
  EXPECT_TRUE(std::signbit(sin_float(-0.0f)));
  EXPECT_TRUE(std::isnan(sin_float(std::numeric_limits<float>::infinity())));
  EXPECT_EQ(pow_three_quarters(16.0f), 8.0f);
  EXPECT_EQ(bits(pow_three_quarters(-0.0f)), 0u);
  EXPECT_TRUE(std::isnan(pow_three_quarters(-1.0f)));
}

// All 2^32 floats for each function, on up to 8 cores (run it under nice):
//   tarvoku_core_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
// A mismatch prints as a line for the function's exception table.
TEST(FloatFunctions, DISABLED_EveryFloat) {
  for (const Function& f : functions()) {
    const auto start = std::chrono::steady_clock::now();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    std::vector<Mismatch> wrong;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        std::vector<Mismatch> mine;
        for (;;) {
          const std::uint64_t at = next.fetch_add(kBlock);
          if (at >= (std::uint64_t{1} << 32)) break;
          for (std::uint64_t i = 0; i < kBlock; ++i) {
            check(f, from_bits(static_cast<std::uint32_t>(at + i)), mine);
          }
        }
        const std::lock_guard guard(lock);
        wrong.insert(wrong.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : pool) t.join();
    std::sort(wrong.begin(), wrong.end(), [](auto& a, auto& b) { return a.x < b.x; });
    for (const Mismatch& m : wrong) std::printf("  %s {0x%08x, 0x%08x},\n", f.name, m.x, m.right);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: %zu wrong of 2^32, %.0f s on %u threads\n", f.name, wrong.size(),
                took.count(), threads);
    EXPECT_TRUE(wrong.empty()) << f.name << ": " << wrong.size() << " wrong";
  }
}

}  // namespace
}  // namespace tarvoku

#endif
