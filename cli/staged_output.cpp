// Staged output files: checks before any work, temporary names, and the
// renames that make all outputs appear together.
#include "staged_output.h"

#include <system_error>

#include "portable_paths.h"

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

fs::path directory_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::string check_output_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path.string() + " is a directory";
  const fs::path dir = directory_of(path);
  if (!fs::is_directory(dir, ec)) return "cannot write " + path.string() + ": no directory " + dir.string();
  if (!writable_directory(dir)) return "cannot write " + path.string() + ": directory not writable";
  return {};
}

std::string check_output_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return dir.string() + " exists and is not a directory";
    if (!writable_directory(dir)) return "cannot write into " + dir.string();
    return {};
  }
  // The nearest existing ancestor must take the new directories.
  fs::path ancestor = fs::absolute(dir, ec).parent_path();
  while (!ancestor.empty() && !fs::exists(ancestor, ec)) {
    if (ancestor == ancestor.parent_path()) break;
    ancestor = ancestor.parent_path();
  }
  if (!writable_directory(ancestor)) return "cannot create " + dir.string();
  return {};
}

StagedOutputs::~StagedOutputs() {
  std::error_code ec;
  for (const Staged& s : staged_) fs::remove(s.temp, ec);
  // Directories made for a run that failed, innermost first, if still empty.
  if (committed_.empty()) {
    for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it) fs::remove(*it, ec);
  }
}

std::string StagedOutputs::stage(const fs::path& final_path,
                                 const std::function<std::string(const fs::path&)>& write) {
  std::error_code ec;
  const fs::path dir = directory_of(final_path);
  if (!fs::exists(dir, ec)) {
    // Remember each level this run creates.
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(dir, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();
    created_dirs_.insert(created_dirs_.end(), missing.rbegin(), missing.rend());
  }
  fs::path temp_name(".");
  temp_name += final_path.filename();
  temp_name += ".tmp-";
  temp_name += std::to_string(process_id());
  const fs::path temp = dir / temp_name;
  staged_.push_back({temp, final_path});
  return write(temp);
}

std::string StagedOutputs::commit() {
  while (!staged_.empty()) {
    const Staged s = staged_.front();
    std::error_code ec;
    fs::rename(s.temp, s.final_path, ec);
    if (ec) return "cannot move " + s.temp.string() + " to " + s.final_path.string() + ": " + ec.message();
    staged_.erase(staged_.begin());
    committed_.push_back(s.final_path);
  }
  return {};
}

}  // namespace tarvoku::cli
