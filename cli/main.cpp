// tarvo-ku: renders a beat to WAV and MIDI files from the command line.
#include <iostream>
#include <string_view>
#include <vector>

#include "cli_app.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tarvoku::cli::run_cli(args, std::cout, std::cerr);
}
