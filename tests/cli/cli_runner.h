// Runs the built tarvo-ku as a user would, in a given directory, and reads
// back the sound files it writes. On Windows (under Wine) the program is
// started directly, its arguments split as a POSIX shell would split them;
// on POSIX systems a test may also start it as a child process it controls.
#pragma once

#include <sndfile.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tarvoku::test {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

#if defined(_WIN32)
// The words of a command line written for a POSIX shell: blanks part them,
// single and double quotes group, a backslash outside quotes escapes.
inline std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

inline std::wstring wide_of(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
  return text;
}

// One argument as the C runtime's command-line parser reads it back.
inline std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

inline CliResult run_tarvoku(const std::filesystem::path& dir, const std::string& args) {
  CliResult run;
  std::wstring command = quoted_argument(wide_of(TARVOKU_CLI_PATH));
  for (const std::string& word : shell_words(args)) command += L" " + quoted_argument(wide_of(word));
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherited, 0)) return run;
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  const std::filesystem::path err_file = dir / ".stderr";
  HANDLE err = ::CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.c_str(), &startup, &process);
  ::CloseHandle(out_write);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  if (started) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(out_read, buffer, sizeof buffer, &n, nullptr) && n > 0) run.out.append(buffer, n);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) run.status = int(code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(out_read);
  std::ifstream err_in(err_file);
  run.err.assign(std::istreambuf_iterator<char>(err_in), {});
  err_in.close();
  std::filesystem::remove(err_file);
  return run;
}
#else
// `args` already shell-quoted.
inline CliResult run_tarvoku(const std::filesystem::path& dir, const std::string& args) {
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
  std::filesystem::remove(err_file);
  return run;
}
#endif

#if !defined(_WIN32)
struct CliChild {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
};

// Starts tarvo-ku in `dir` with `args` (each one word), its standard output
// discarded; `in_child` runs in the child just before the program starts
// (limits, tracing).
inline CliChild start_tarvoku(const std::filesystem::path& dir, std::vector<std::string> args,
                              const std::function<void()>& in_child = {}) {
  args.insert(args.begin(), TARVOKU_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    if (in_child) in_child();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  return {pid, err_pipe[0]};
}

// "render --sound soul" as its words.
inline std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t space = line.find(' ', at);
    words.push_back(line.substr(at, space - at));
    at = space == std::string::npos ? line.size() : space + 1;
  }
  return words;
}

// Reads the child's standard error to its end, then returns its wait status.
inline int finish(const CliChild& child, std::string* err = nullptr) {
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(child.err, buffer, sizeof buffer)) > 0) {
    if (err != nullptr) err->append(buffer, std::size_t(n));
  }
  ::close(child.err);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return status;
}
#endif

struct SoundFile {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;  // interleaved
};

inline SoundFile read_sound_file(const std::filesystem::path& path) {
  SoundFile file;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);  // the tests' paths are ASCII
  if (f == nullptr) return file;
  file.rate = info.samplerate;
  file.channels = info.channels;
  file.format = info.format;
  file.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
  const sf_count_t got = sf_readf_float(f, file.samples.data(), info.frames);
  file.samples.resize(std::size_t(got > 0 ? got : 0) * std::size_t(info.channels));
  sf_close(f);
  return file;
}

// A 24-bit file's samples as the integers it holds.
inline std::vector<int> read_24bit_samples(const std::filesystem::path& path, int* format) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);  // the tests' paths are ASCII
  if (f == nullptr) return {};
  *format = info.format;
  std::vector<int> samples(std::size_t(info.frames) * std::size_t(info.channels));
  sf_readf_int(f, samples.data(), info.frames);
  sf_close(f);
  for (int& s : samples) s >>= 8;  // libsndfile hands 24-bit samples over in the top bits
  return samples;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarvoku::test
