// A file written from its start by plain writes, never truncated on the way.
// On ext4, truncating a file (even an empty one, as opening with O_TRUNC
// does) marks it to be flushed when it is closed: each WAV file then went
// to disk at once, and freeing it when the next render replaced it took
// some 10 ms instead of 1.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>

namespace tarvoku::cli {

class OutputFile {
 public:
  // Opens `path` for writing, created if need be; a file that already
  // holds bytes is emptied first.
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False once anything failed; later writes then do nothing.
  bool write(const void* data, std::size_t bytes);
  // True when the file opened and every write and the close succeeded.
  bool close();

 private:
#if defined(_WIN32)
  std::ofstream file_;  // Windows has no such flush: the standard stream
#else
  int fd_ = -1;
#endif
  bool ok_ = false;
};

}  // namespace tarvoku::cli
