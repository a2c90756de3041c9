// What renders beside a host cost its audio threads: 14 host threads at
// normal priority each run a 5.3 ms period (256 frames at 48 kHz) with two
// thirds of it as work, while ten beats render one after another through
// the engine's pool, on every core, at normal or at background priority (as
// the plug-in's workers do). A period whose work ends after its deadline is
// late. Counters: late_pct (of all periods while the renders ran) and
// render_ms (all ten beats). "alone" runs the host threads for a second
// with nothing beside them, for the machine's own share of late periods.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tarvoku/generate_beat.h"
#include "tarvoku/parallel.h"
#include "tarvoku/sample_bank.h"

namespace {

using namespace tarvoku;
using Clock = std::chrono::steady_clock;

constexpr int kHostThreads = 14;
constexpr auto kPeriod = std::chrono::microseconds(5333);
constexpr double kLoad = 2.0 / 3.0;
constexpr int kBeats = 10;

// Some arithmetic the compiler must keep: one unit of a host's work.
double work(std::uint64_t units) {
  double x = 1.0;
  for (std::uint64_t i = 0; i < units; ++i) {
    x = x * 1.0000001 + 1e-9;
    benchmark::DoNotOptimize(x);
  }
  return x;
}

// Units of work per microsecond on one undisturbed core: the best of a few
// tries, so that a busy moment does not make the host's work lighter.
double units_per_us() {
  constexpr std::uint64_t kUnits = 2000000;
  double best = 0.0;
  for (int t = 0; t < 7; ++t) {
    const auto start = Clock::now();
    work(kUnits);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(kUnits) / us);
  }
  return best;
}

struct HostCounts {
  std::atomic<std::uint64_t> periods{0};
  std::atomic<std::uint64_t> late{0};
};

// One audio-graph thread: a period's work, then a sleep to the next period.
// Periods missed outright count as late too.
void host_thread(std::uint64_t units, const std::atomic<bool>& stop, HostCounts& counts) {
  auto due = Clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    const auto deadline = due + kPeriod;
    work(units);
    const auto done = Clock::now();
    std::uint64_t periods = 1;
    std::uint64_t late = done > deadline ? 1 : 0;
    due = deadline;
    while (due + kPeriod < done) {
      due += kPeriod;
      ++periods;
      ++late;
    }
    counts.periods.fetch_add(periods, std::memory_order_relaxed);
    counts.late.fetch_add(late, std::memory_order_relaxed);
    std::this_thread::sleep_until(due);
  }
}

// Mode 0: alone; 1: renders at normal priority; 2: at background priority.
void BM_HostLatePeriods(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  static const SampleBank bank = load_sample_bank();
  const auto units = static_cast<std::uint64_t>(
      units_per_us() * kLoad * static_cast<double>(std::chrono::microseconds(kPeriod).count()));
  double late_pct = 0.0;
  double render_ms = 0.0;
  for (auto _ : state) {
    HostCounts counts;
    std::atomic<bool> stop{false};
    std::vector<std::thread> host;
    for (int k = 0; k < kHostThreads; ++k) {
      host.emplace_back([&] { host_thread(units, stop, counts); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the host settles
    counts.periods = 0;
    counts.late = 0;
    const auto start = Clock::now();
    if (mode == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    } else {
      const WorkerPriority priority = mode == 2 ? WorkerPriority::background : WorkerPriority::normal;
      std::thread renders([&] {
        if (priority == WorkerPriority::background) set_this_thread_priority(priority);
        const PoolChoice pool(priority);
        for (int b = 0; b < kBeats; ++b) {
          BeatRequest request;
          request.style_selector = static_cast<std::uint64_t>(b % 7);
          request.beat_number = static_cast<std::uint32_t>(500 + b);
          request.sample_rate = 48000.0f;
          benchmark::DoNotOptimize(generate_beat(bank, request).loop_frames);
        }
      });
      renders.join();
    }
    render_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double periods = static_cast<double>(counts.periods.load());
    late_pct = periods > 0 ? 100.0 * static_cast<double>(counts.late.load()) / periods : 0.0;
    stop = true;
    for (std::thread& t : host) t.join();
  }
  state.counters["late_pct"] = late_pct;
  if (mode != 0) state.counters["render_ms"] = render_ms;
  state.SetLabel(mode == 0 ? "alone" : mode == 1 ? "renders at normal priority"
                                                 : "renders at background priority");
  stop_worker_threads();  // the next mode starts fresh threads at its priority
}

BENCHMARK(BM_HostLatePeriods)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

}  // namespace
