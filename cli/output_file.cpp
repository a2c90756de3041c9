// Output files written by plain writes, without a truncation.
#include "output_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvoku::cli {

#if defined(_WIN32)

OutputFile::OutputFile(const std::filesystem::path& path)
    : file_(path, std::ios::binary | std::ios::trunc), ok_(static_cast<bool>(file_)) {}

OutputFile::~OutputFile() = default;

bool OutputFile::write(const void* data, std::size_t bytes) {
  if (ok_) ok_ = static_cast<bool>(file_.write(static_cast<const char*>(data), std::streamsize(bytes)));
  return ok_;
}

bool OutputFile::close() {
  file_.close();
  ok_ = ok_ && static_cast<bool>(file_);
  return ok_;
}

#else

OutputFile::OutputFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)), ok_(fd_ >= 0) {
  struct stat status {};
  // A new or empty file is left alone here. If emptying fails, ok_ turns false but fd_ stays open
  // until close() or the destructor.
  if (ok_ && ::fstat(fd_, &status) == 0 && status.st_size > 0) ok_ = ::ftruncate(fd_, 0) == 0;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write(const void* data, std::size_t bytes) {
  const char* next = static_cast<const char*>(data);
  while (ok_ && bytes > 0) {
    const ssize_t written = ::write(fd_, next, bytes);
    // Interrupted before any byte was written: the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    // One call may write only part: 4096 of 10000 bytes leaves 5904 for the next round. Zero
    // counts as failure, or the loop could spin.
    ok_ = written > 0;
    if (ok_) {
      next += written;
      bytes -= static_cast<std::size_t>(written);
    }
  }
  return ok_;
}

bool OutputFile::close() {
  if (fd_ >= 0) {
    // The close stands before && so that it runs even after a failed write.
    ok_ = ::close(fd_) == 0 && ok_;
    // Keeps the destructor from closing a descriptor number that may be in use again by then.
    fd_ = -1;
  }
  return ok_;
}

#endif

}  // namespace tarvoku::cli
