// Runs the built tarvo-ku as a user would, in a given directory, and reads
// back the sound files it writes.
#pragma once

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarvoku::test {

// Runs the command line program through a shell and loads the audio it leaves behind, so tests can
// judge exit status, text and samples. Standard output arrives through the pipe while standard
// error takes a detour through a temporary file, because popen carries one stream. Failures come
// back as values: a status of -1, or a SoundFile without samples.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `args` already shell-quoted.
inline CliResult run_tarvoku(const std::filesystem::path& dir, const std::string& args) {
  // `dir` must be absolute, since the shell opens this file after the cd.
  const std::filesystem::path err_file = dir / ".stderr";
  const std::string command = "cd '" + dir.string() + "' && '" + TARVOKU_CLI_PATH + "' " + args +
                              " 2>'" + err_file.string() + "'";
  CliResult run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(err_file);
  run.err.assign(std::istreambuf_iterator<char>(err), {});
  // Removed so that tests listing the directory see only what the program wrote.
  std::filesystem::remove(err_file);
  return run;
}

struct SoundFile {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;  // interleaved
};

inline SoundFile read_sound_file(const std::filesystem::path& path) {
  SoundFile file;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return file;
  file.rate = info.samplerate;
  file.channels = info.channels;
  file.format = info.format;
  file.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
  const sf_count_t got = sf_readf_float(f, file.samples.data(), info.frames);
  // Trims to the frames actually decoded; an error counts as none.
  file.samples.resize(std::size_t(got > 0 ? got : 0) * std::size_t(info.channels));
  sf_close(f);
  return file;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarvoku::test
