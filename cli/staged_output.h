// Output files that appear only when all of them were written: each is
// written under a temporary name in its target directory and renamed into
// place at the end, so a failed run leaves nothing behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvoku::cli {

// Checked before any work, each returning an error message or "": a file
// path must not name a directory and its directory must exist and be
// writable; a directory must be one, or be creatable under a writable one.
std::string check_output_file(const std::filesystem::path& path);
std::string check_output_dir(const std::filesystem::path& dir);

class StagedOutputs {
 public:
  StagedOutputs() = default;
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();  // removes whatever was not committed

  // Calls write with a temporary path next to `final_path`; returns its error.
  std::string stage(const std::filesystem::path& final_path,
                    const std::function<std::string(const std::filesystem::path&)>& write);

  // Renames every staged file into place; returns an error message or "".
  std::string commit();

  const std::vector<std::filesystem::path>& committed() const { return committed_; }

 private:
  struct Staged {
    std::filesystem::path temp;
    std::filesystem::path final_path;
  };
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> committed_;
  std::vector<std::filesystem::path> created_dirs_;
};

}  // namespace tarvoku::cli
