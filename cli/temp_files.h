// Temporary output files that a killed run leaves nothing of: unnamed until
// they are complete where the system allows it (Linux), otherwise named
// ".tarvo-ku-PID-N.tmp", which a later run removes once PID has ended.
#pragma once

#include <filesystem>
#include <system_error>

namespace tarvoku::cli {

// A file being written before it has its final name.
struct TempFile {
  std::filesystem::path path;  // what the writer opens
  int fd = -1;                 // an unnamed file's descriptor; -1: `path` is a real name
};

// An unnamed file in `dir`, written through `path`; fd -1 where the system
// or the file system does not make one (no O_TMPFILE).
TempFile unnamed_file_in(const std::filesystem::path& dir);

// Gives an unnamed file the name `name`, which must not exist yet.
std::error_code link_unnamed(const TempFile& file, const std::filesystem::path& name);

// Swaps the files at two existing names in one step (Linux's RENAME_EXCHANGE);
// an error where the system or the file system cannot.
std::error_code exchange_files(const std::filesystem::path& a, const std::filesystem::path& b);

// Closes an unnamed file: one never linked is gone.
void close_unnamed(TempFile& file);

// ".tarvo-ku-PID-N<suffix>" in `dir`: short whatever the final name, and
// never used twice by this process.
std::filesystem::path temp_name_in(const std::filesystem::path& dir, const char* suffix);

// Removes from `dir` the ".tarvo-ku-PID-N.tmp" files of processes that no
// longer run (a run killed while writing), once per folder and process.
// Backups (".old") stay: where hard links fail, one is the only copy.
void remove_dead_leftovers(const std::filesystem::path& dir);

// True while the process `pid` runs (or when it cannot be told).
bool process_running(unsigned long pid);

}  // namespace tarvoku::cli
