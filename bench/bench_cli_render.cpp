// The whole `tarvo-ku render` command as a process: start-up, the bank's
// decode, the render, normalisation and writing the mix and the four stems.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// Runs the command and waits; false when it cannot start or fails.
bool run_command(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;  // its report would drown the benchmark's
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `tarvo-ku render` from `cli` with `args`, --out `out` (a file, or for
// a list of beats a directory) and perhaps --stems, all in a scratch
// directory. The files of the run before are there, as when a user renders
// again. `beats` sets a beats-per-second counter.
void run_render(benchmark::State& state, const std::string& cli, std::vector<std::string> args,
                const std::string& out, bool stems, int beats = 1) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvoku-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  args.insert(args.begin(), {cli, "render"});
  args.insert(args.end(), {"--out", (dir / out).string()});
  if (stems) args.insert(args.end(), {"--stems", (dir / "stems").string()});
  for (auto _ : state) {
    if (!run_command(args)) {
      state.SkipWithError("tarvo-ku render failed");
      break;
    }
  }
  if (beats > 1) {
    state.counters["beats_per_s"] =
        benchmark::Counter(double(beats), benchmark::Counter::kIsIterationInvariantRate);
  }
  std::filesystem::remove_all(dir);
}

// Every benchmark runs this build's command and, when the environment names
// another build's in TARVOKU_BENCH_BASELINE_CLI, that one too under
// "baseline/": with --benchmark_enable_random_interleaving and repetitions
// both are timed side by side, under the same load.
template <class Fn>
void register_both(const std::string& name, Fn fn, int iterations = 0) {
  std::vector<std::pair<std::string, std::string>> builds = {{name, TARVOKU_CLI_PATH}};
  if (const char* baseline = std::getenv("TARVOKU_BENCH_BASELINE_CLI"); baseline && *baseline) {
    builds.emplace_back("baseline/" + name, baseline);
  }
  for (const auto& build : builds) {
    const std::string cli = build.second;
    auto* b = benchmark::RegisterBenchmark(build.first.c_str(), [fn, cli](benchmark::State& state) { fn(state, cli); });
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (iterations > 0) b->Iterations(iterations);
  }
}

// Style indices: 4 is Maximal, the longest loop and the slowest render.
[[maybe_unused]] const bool registered = [] {
  for (int style = 0; style < 7; ++style) {
    // The mix and the four stems.
    register_both("BM_CliRender/" + std::to_string(style), [style](benchmark::State& state, const std::string& cli) {
      run_render(state, cli, {"--sound", std::to_string(style), "--beat", "1"}, "mix.wav", true);
    });
  }
  // The mix alone, the worst style.
  register_both("BM_CliRenderMix/4", [](benchmark::State& state, const std::string& cli) {
    run_render(state, cli, {"--sound", "4", "--beat", "1"}, "mix.wav", false);
  });
  // The mix mastered: make-up gain, the limiter's search and libebur128's
  // measurements on top of the render.
  for (int style = 0; style < 7; style += 3) {
    register_both("BM_CliRenderMastered/" + std::to_string(style), [style](benchmark::State& state, const std::string& cli) {
      run_render(state, cli, {"--sound", std::to_string(style), "--beat", "1", "--master"}, "mix.wav", false);
    });
  }
  // A batch: sixty beats, each to its own file, the cores shared out.
  register_both("BM_CliRenderList/60", [](benchmark::State& state, const std::string& cli) {
    run_render(state, cli, {"--sound", "cold", "--beat", "1-60"}, "beats", false, 60);
  }, 2);
  return true;
}();

}  // namespace
