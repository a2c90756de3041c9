// The engine's correctly rounded exp and sin against the C library's, over
// the arguments the sine bass gives them (a decay's exponent, a phase's
// 2 pi multiple): a block of 4096 floats a call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lanes/float_function_lanes.h"
#include "lanes/lane_kernels.h"
#include "maths/float_functions.h"

namespace tarvoku {
namespace {

std::vector<float> arguments(float from, float to) {
  std::vector<float> x(4096);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(x.size());
  }
  return x;
}

template <float (*kF)(float)>
void run(benchmark::State& state, float from, float to) {
  const std::vector<float> x = arguments(from, to);
  std::vector<float> y(x.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = kF(x[i]);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}

// The same over the block in the widest lanes the processor has.
template <void (*detail::LaneKernels::*kKernel)(float*, std::size_t)>
void run_lanes(benchmark::State& state, float from, float to) {
  const std::vector<float> x = arguments(from, to);
  std::vector<float> y(x.size());
  const detail::LaneKernels& kernels = detail::lane_kernels();
  for (auto _ : state) {
    y = x;
    (kernels.*kKernel)(y.data(), y.size());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}

float library_exp(float x) { return std::exp(x); }
float library_sin(float x) { return std::sin(x); }

void BM_ExpFloat(benchmark::State& s) { run<exp_float>(s, -8.0f, 0.0f); }
void BM_ExpLibrary(benchmark::State& s) { run<library_exp>(s, -8.0f, 0.0f); }
void BM_SinFloat(benchmark::State& s) { run<sin_float>(s, 0.0f, 6.2831855f); }
void BM_SinLibrary(benchmark::State& s) { run<library_sin>(s, 0.0f, 6.2831855f); }
void BM_ExpLanes(benchmark::State& s) {
  run_lanes<&detail::LaneKernels::exp_in_place>(s, -8.0f, 0.0f);
}
void BM_SinLanes(benchmark::State& s) {
  run_lanes<&detail::LaneKernels::sin_in_place>(s, 0.0f, 6.2831855f);
}
BENCHMARK(BM_ExpLanes);
BENCHMARK(BM_SinLanes);
BENCHMARK(BM_ExpFloat);
BENCHMARK(BM_ExpLibrary);
BENCHMARK(BM_SinFloat);
BENCHMARK(BM_SinLibrary);

}  // namespace
}  // namespace tarvoku
