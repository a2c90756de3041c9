// What output names mean with a list of beats: a name without <beat> is a
// folder, so one that looks like a file is refused with the pattern meant.
#pragma once

#include <string>

#include "options.h"

namespace tarvoku::cli {

// "" when every output option fits the command's beats; otherwise the
// message, with the name the user most likely meant ("x.wav" with a list of
// beats: "x-<beat>.wav").
std::string batch_output_name_error(const CliOptions& options);

}  // namespace tarvoku::cli
