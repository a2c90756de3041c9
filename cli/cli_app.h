// The renderer's commands: a thin client of the engine's public API.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace tarvoku::cli {

// Arguments without the program name. Returns the process exit status:
// 0 done, 1 an output could not be written, 2 bad usage.
int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace tarvoku::cli
