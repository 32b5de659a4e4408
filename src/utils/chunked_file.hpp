#pragma once
// A file read from its start through a buffer the caller owns, one read at a time, so a digest
// of any size of file costs that one buffer. Opened read-only: on Linux nothing keeps another
// program from writing, renaming or deleting the file meanwhile, and the read goes on.
// Blocking: callers run it on the blocking pool.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <span>
#include <utility>

#include <unistd.h>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

class ChunkedFile {
 public:
  // The system's error when the path cannot be opened (missing, no access).
  static Result<ChunkedFile, IoError> open(const std::filesystem::path& path);
  // For a file that a page or a record names: only a regular file is opened, without waiting
  // (utils/regular_file.hpp), since a FIFO would make a digest wait and a device never end.
  static Result<ChunkedFile, IoError> open_regular(const std::filesystem::path& path);

  ChunkedFile(ChunkedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ChunkedFile& operator=(ChunkedFile&&) = delete;
  ChunkedFile(const ChunkedFile&) = delete;
  ~ChunkedFile();

  // Reads on from the current position to the end of the file, handing each piece read to
  // on_chunk(std::span<unsigned char>), a view into `buffer` that on_chunk may rewrite. A failed
  // read (a directory fails here) ends the pass with the system's error.
  template <class F>
  Result<void, IoError> for_each_chunk(std::span<unsigned char> buffer, F&& on_chunk) {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n == 0) return ok;
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(IoError::last_os_error());
      }
      on_chunk(buffer.first(static_cast<std::size_t>(n)));
    }
  }

  // Back to the first byte, for a second pass.
  Result<void, IoError> rewind();

 private:
  explicit ChunkedFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace olvex::utils
