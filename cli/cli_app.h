// The renderer's commands: a thin client of the engine's public API.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace tarvoku::cli {

// Arguments without the program name. Returns the process exit status:
// 0 done, 1 an output could not be written, 2 bad usage, 130 interrupted.
// `err_is_terminal` draws a batch's progress as a bar rather than lines.
int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
            bool err_is_terminal = false);

}  // namespace tarvoku::cli
