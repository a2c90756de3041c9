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

// Arguments: style index.
void BM_CliRender(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvoku-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string style = std::to_string(state.range(0));
  for (auto _ : state) {
    const bool ok = run_command({TARVOKU_CLI_PATH, "render", "--sound", style, "--beat", "1",
                                 "--out", (dir / "mix.wav").string(), "--stems",
                                 (dir / "stems").string()});
    if (!ok) {
      state.SkipWithError("tarvo-ku render failed");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CliRender)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
