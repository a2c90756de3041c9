// The whole `tarvo-ku render` command as a process: start-up, the bank's
// decode, the render, normalisation and writing the mix and the four stems.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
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

// Runs `tarvo-ku render` with `args`, --out `out` (a file, or for a list of
// beats a directory) and perhaps --stems, all in a scratch directory.
void run_render(benchmark::State& state, std::vector<std::string> args, const std::string& out,
                bool stems) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvoku-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  args.insert(args.begin(), {TARVOKU_CLI_PATH, "render"});
  args.insert(args.end(), {"--out", (dir / out).string()});
  if (stems) args.insert(args.end(), {"--stems", (dir / "stems").string()});
  for (auto _ : state) {
    if (!run_command(args)) {
      state.SkipWithError("tarvo-ku render failed");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}

// Arguments: style index.
void BM_CliRender(benchmark::State& state) {
  run_render(state, {"--sound", std::to_string(state.range(0)), "--beat", "1"}, "mix.wav", true);
}
BENCHMARK(BM_CliRender)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mix mastered: make-up gain, the limiter's search and libebur128's
// measurements on top of the render. Arguments: style index.
void BM_CliRenderMastered(benchmark::State& state) {
  run_render(state, {"--sound", std::to_string(state.range(0)), "--beat", "1", "--master"}, "mix.wav", false);
}
BENCHMARK(BM_CliRenderMastered)->DenseRange(0, 6, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sixteen beats at once, side by side, each to its own file.
void BM_CliRenderList(benchmark::State& state) {
  run_render(state, {"--sound", "cold", "--beat", "1-16"}, "beats", false);
}
BENCHMARK(BM_CliRenderList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
