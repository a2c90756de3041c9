// Staging a beat's files, then writing them on the worker threads.
#include "staged_writes.h"

#include "portable_paths.h"
#include "tarvoku/parallel.h"

namespace tarvoku::cli {

// Works in two passes: stage() is called for one file after another with a callback that only
// records the temporary path, then the real writes run in parallel on those paths.
std::string stage_side_by_side(StagedOutputs& staged, const std::vector<PendingFile>& files) {
  std::vector<std::filesystem::path> temps(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string error = staged.stage(files[f].final_path, [&](const std::filesystem::path& p) {
      temps[f] = p;
      return std::string();
    });
    if (!error.empty()) return error;
  }
  // One slot for each file, sized beforehand: a write stores only at its own index, so the threads
  // need no lock.
  std::vector<std::string> reasons(files.size());
  parallel_for(files.size(), unsigned(files.size()),
               [&](std::size_t f) { reasons[f] = files[f].write(temps[f]); });
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!reasons[f].empty()) return "cannot write " + utf8_of(files[f].final_path) + ": " + reasons[f];
  }
  return {};
}

}  // namespace tarvoku::cli
