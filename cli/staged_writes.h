// Several output files staged together and written side by side.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "staged_output.h"

namespace tarvoku::cli {

struct PendingFile {
  std::filesystem::path final_path;
  // Writes the file at the path it is given; returns why it failed, or "".
  std::function<std::string(const std::filesystem::path&)> write;
};

// Stages every file in `staged`, then runs the writes at once (each write
// fills the system's cache with fresh pages, which costs as much as the
// copy, so one file at a time leaves the cores idle). Returns the error of
// the first file, in order, that could not be staged or written, or "";
// `staged` then holds them all, to commit or to drop.
std::string stage_side_by_side(StagedOutputs& staged, const std::vector<PendingFile>& files);

}  // namespace tarvoku::cli
