// tanh in lanes: every lane equals the scalar algorithm bit for bit, and on
// the C library whose tanhf the algorithm is, that tanhf too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "mix/mixdown.h"
#include "tarvoku/subnormals.h"
#include "lanes/tanh_lanes.h"
#include "lanes/lane_kernels.h"

namespace tarvoku {
namespace {

// glibc before 2.41 computes tanhf (and the expm1f it calls) this way; the
// beats were first made with its std::tanh on x86-64, so there it is the
// reference too. Elsewhere (AArch64) glibc's build fuses multiplies and adds
// in that code, which moves its results by a bit here and there.
#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 41 && defined(__x86_64__)
constexpr bool kLibraryIsReference = true;
#else
constexpr bool kLibraryIsReference = false;
#endif

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Where the algorithm changes course, as |x|: its own thresholds, those of
// expm1 at u = -2|x|, and every change of the reduction's k at u = 2|x| or
// u = -2|x| (k*ln2 - ln2/2 = u).
std::vector<float> branch_edges() {
  std::vector<float> edges{from_bits(0x24000000), 1.0f, 22.0f,
                           from_bits(0x33000000) / 2.0f, from_bits(0x3eb17218) / 2.0f,
                           from_bits(0x3f851592) / 2.0f};
  const float ln2 = std::log(2.0f);
  for (int k = 2; k <= 64; ++k) edges.push_back((static_cast<float>(k) - 0.5f) * ln2 / 2.0f);
  return edges;
}

// Bit patterns that reach every path: a stride over all floats, dense runs
// of neighbours around each branch edge (both signs), and the special values.
std::vector<float> probe_inputs() {
  std::vector<float> x;
  constexpr std::uint64_t kStride = 4093;  // odd, so low mantissa bits vary too
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += kStride)
    x.push_back(from_bits(static_cast<std::uint32_t>(b)));
  for (const float edge : branch_edges()) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t at = bits(edge);
      for (std::uint32_t d = 0; d < 2048; ++d) {
        x.push_back(from_bits((at - 1024 + d) | sign));
      }
    }
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kMinNormal = std::numeric_limits<float>::min();
  constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();
  for (const float v : {0.0f, kInf, kMax, std::nextafter(kMax, 0.0f), kMinNormal,
                        std::nextafter(kMinNormal, 0.0f), kDenormMin, 2.0f * kDenormMin,
                        std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::signaling_NaN(), from_bits(0x7fc12345),
                        from_bits(0x7f800001), from_bits(0x7fffffff)}) {
    x.push_back(v);
    x.push_back(-v);
  }
  return x;
}

// Runs x through the lanes, the lanes of a register fed either with
// neighbours (runs of values on one path fill whole registers) or from the
// four quarters of x (the lanes of a register take different paths).
std::vector<float> through_lanes(const std::vector<float>& x, bool mixed) {
  std::vector<float> y(x.size());
#if TARVOKU_LANE_OPS
  const std::size_t quarter = x.size() / 4;
  for (std::size_t i = 0; i < quarter; ++i) {
    alignas(16) float in[4];
    alignas(16) float out[4];
    const auto at = [&](std::size_t lane) { return mixed ? i + lane * quarter : 4 * i + lane; };
    for (std::size_t lane = 0; lane < 4; ++lane) in[lane] = x[at(lane)];
    lanes::Lanes<4>::store(out, tanh_lanes<4>(lanes::Lanes<4>::load(in)));
    for (std::size_t lane = 0; lane < 4; ++lane) y[at(lane)] = out[lane];
  }
  for (std::size_t i = 4 * quarter; i < x.size(); ++i) y[i] = tanh_float(x[i]);
#else
  (void)mixed;
  std::transform(x.begin(), x.end(), y.begin(), tanh_float);
#endif
  return y;
}

struct Mismatches {
  std::uint64_t count = 0;
  std::uint32_t first = 0;
};

// Compares lanes, scalar and (where it is the reference) the library's tanh
// on every input; counts inputs where any two differ in a bit.
Mismatches compare(const std::vector<float>& x) {
  const std::vector<float> neighbours = through_lanes(x, false);
  const std::vector<float> mixed = through_lanes(x, true);
  Mismatches m;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::uint32_t scalar = bits(tanh_float(x[i]));
    bool same = bits(neighbours[i]) == scalar && bits(mixed[i]) == scalar;
    if constexpr (kLibraryIsReference) same = same && bits(std::tanh(x[i])) == scalar;
    if (!same && m.count++ == 0) m.first = bits(x[i]);
  }
  return m;
}

// Where the library is the reference (see above), std::tanh is compared too.
TEST(TanhLanes, EqualsTheScalarAlgorithmOnEveryPath) {
  const std::vector<float> x = probe_inputs();
  const Mismatches m = compare(x);
  EXPECT_EQ(m.count, 0u) << "first at bits 0x" << std::hex << m.first;
}

TEST(TanhLanes, EqualsTheScalarAlgorithmWithSubnormalsFlushed) {
  const std::vector<float> x = probe_inputs();
  const ScopedFlushToZero mode;
  const Mismatches m = compare(x);
  EXPECT_EQ(m.count, 0u) << "first at bits 0x" << std::hex << m.first;
}

// saturate() with drive 1 is tanh of every float, in the widest lanes the
// processor has: eight-lane registers of neighbours, and of values from the
// eight eighths of the inputs (mixed paths in one register).
TEST(TanhLanes, SaturationInEightLanesEqualsTheScalarAlgorithm) {
  if (detail::lane_kernels().lanes != 8) GTEST_SKIP() << "no eight-lane kernels here";
  const std::vector<float> x = probe_inputs();
  const std::size_t eighth = x.size() / 8;
  std::vector<float> mixed(8 * eighth);
  for (std::size_t i = 0; i < eighth; ++i) {
    for (std::size_t lane = 0; lane < 8; ++lane) mixed[8 * i + lane] = x[i + lane * eighth];
  }
  for (const std::vector<float>* in : {&x, static_cast<const std::vector<float>*>(&mixed)}) {
    std::vector<float> y = *in;
    saturate(y, 1.0f);
    std::uint64_t differ = 0;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (bits(y[i]) != bits(tanh_float((*in)[i]) / 1.0f) && differ++ == 0) first = bits((*in)[i]);
    }
    EXPECT_EQ(differ, 0u) << "first at bits 0x" << std::hex << first;
  }
}

TEST(TanhLanes, KnownValues) {
  // Catches a scalar form that drifted together with the lanes.
  EXPECT_EQ(tanh_float(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(tanh_float(-0.0f)));
  EXPECT_EQ(tanh_float(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(tanh_float(-std::numeric_limits<float>::infinity()), -1.0f);
  EXPECT_TRUE(std::isnan(tanh_float(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(tanh_float(30.0f), 1.0f);
  EXPECT_EQ(tanh_float(1e-20f), 1e-20f);
  for (const float v : {0.001f, 0.3f, 0.5f, 0.9f, 1.0f, 1.7f, 3.0f, 8.0f, 12.0f}) {
    EXPECT_NEAR(tanh_float(v), std::tanh(static_cast<double>(v)), 1e-7) << v;
    EXPECT_EQ(tanh_float(-v), -tanh_float(v)) << v;
  }
}

// Every one of the 2^32 bit patterns, both with and without flushing of
// subnormals, on up to 8 cores (under a minute):
//   tarvoku_core_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
TEST(TanhLanes, DISABLED_EveryFloat) {
  for (const bool flush : {false, true}) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint32_t> first{0xffffffff};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        std::optional<ScopedFlushToZero> mode;
        if (flush) mode.emplace();
        std::vector<float> x(kBlock);
        for (;;) {
          const std::uint64_t at = next.fetch_add(kBlock);
          if (at >= (std::uint64_t{1} << 32)) break;
          for (std::uint64_t i = 0; i < kBlock; ++i) {
            x[i] = from_bits(static_cast<std::uint32_t>(at + i));
          }
          const Mismatches m = compare(x);
          if (m.count == 0) continue;
          mismatches += m.count;
          std::uint32_t seen = first.load();
          while (m.first < seen && !first.compare_exchange_weak(seen, m.first)) {
          }
        }
      });
    }
    for (auto& th : pool) th.join();
    std::printf("all 2^32 floats, subnormals %s, %s: %llu differ\n", flush ? "flushed" : "kept",
                kLibraryIsReference ? "lanes, scalar and library tanh" : "lanes and scalar",
                static_cast<unsigned long long>(mismatches.load()));
    EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first.load();
  }
}

}  // namespace
}  // namespace tarvoku
