// Output files that appear only when all of them were written: each is
// written as a temporary file in its target's directory (unnamed where the
// system allows it, so that even a killed run leaves nothing) and moved into
// place at the end, all of them or none, so a failed or interrupted run
// leaves nothing behind and replaces nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvoku::cli {

// Where writing `path` lands: a symbolic link (or a chain of them) is
// followed to its target, which need not exist yet. Empty on a loop.
std::filesystem::path written_target(const std::filesystem::path& path);

// Checked before any work, each returning an error message naming the
// user's path, or "". A file must be a regular, writable file or not exist
// yet, in a writable directory (or in `new_dir`, made by the run); a
// directory must be one, or be creatable under a writable one.
std::string check_output_file(const std::filesystem::path& path,
                              const std::filesystem::path& new_dir = {});
std::string check_output_dir(const std::filesystem::path& dir);

// How temporary files are made: unnamed where the system allows it, or
// always named (as on file systems without unnamed files).
enum class Temporaries { unnamed_where_possible, named };

class StagedOutputs {
 public:
  explicit StagedOutputs(Temporaries temporaries = Temporaries::unnamed_where_possible)
      : temporaries_(temporaries) {}
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();  // removes whatever was not committed

  // Calls write with a temporary path next to where `final_path` lands;
  // write returns the reason it failed, or "". Returns the error message.
  // Named temporaries that runs killed before left in that folder go first.
  // SIGINT, SIGTERM and SIGHUP remove the temporary files and the folders
  // made for them before the process ends (POSIX; on Windows an interrupted
  // run removes them itself). A handler set before, such as
  // catch_interrupts(), still gets the signals it would have got.
  std::string stage(const std::filesystem::path& final_path,
                    const std::function<std::string(const std::filesystem::path&)>& write);

  // Moves every staged file into place, or, when one cannot be moved, puts
  // back every file it replaced; returns an error message or "".
  std::string commit();

  const std::vector<std::filesystem::path>& committed() const { return committed_; }

 private:
  struct Staged {
    std::filesystem::path temp;
    std::filesystem::path target;      // where the data goes (links followed)
    std::filesystem::path final_path;  // as the user named it
    std::filesystem::path dir;         // the folder it goes into, absolute
    int cleanup_slot = -1;             // the temp file's entry for the signal handler
    int fd = -1;                       // an unnamed temp file's descriptor, or -1
  };
  Temporaries temporaries_;
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> committed_;
};

}  // namespace tarvoku::cli
