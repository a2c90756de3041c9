// tarvo-ku: renders a beat to WAV and MIDI files from the command line.
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "beat_batch.h"
#include "cli_app.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Ctrl-C finishes or drops the beats at hand instead of leaving half-written files.
  tarvoku::cli::catch_interrupts();
  return tarvoku::cli::run_cli(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
