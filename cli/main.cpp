// tarvo-ku: renders a beat to WAV and MIDI files from the command line.
// Arguments are UTF-8 everywhere; on Windows they arrive as UTF-16 through
// wmain and are converted here, so names in any script work.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "beat_batch.h"
#include "cli_app.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

int run(const std::vector<std::string>& utf8_args, bool progress_terminal) {
  int status = 1;
  try {
    std::vector<std::string_view> args(utf8_args.begin(), utf8_args.end());
    // Ctrl-C finishes or drops the beats at hand instead of leaving half-written files.
    tarvoku::cli::catch_interrupts();
    status = tarvoku::cli::run_cli(args, std::cout, std::cerr, progress_terminal);
  } catch (const std::bad_alloc&) {
    // Outside a beat's own work (the sample set, the page): what was staged
    // went with the unwinding, and nothing was replaced.
    std::cerr << "tarvo-ku: not enough memory for this run\n";
  }
  // What the render leaves is not freed piece by piece: the system takes it
  // back whole at exit. Only the streams need their last words out.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

#if defined(_WIN32)

namespace {

std::string utf8_of(const wchar_t* text) {
  const int wide = static_cast<int>(std::wstring_view(text).size());
  if (wide == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // What we print is UTF-8 too (file names included).
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_of(argv[i]));
  return run(args, ::_isatty(::_fileno(stderr)) != 0);
}

#else

int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv + 1, argv + argc), ::isatty(STDERR_FILENO) == 1);
}

#endif
