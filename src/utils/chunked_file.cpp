/*
 * Opens files read-only, hints the kernel that reads will be sequential, and hands the descriptor
 * to a ChunkedFile, which closes it.
 */
#include "utils/chunked_file.hpp"

#include <fcntl.h>

#include "utils/regular_file.hpp"

namespace olvex::utils {

Result<ChunkedFile, IoError> ChunkedFile::open(const std::filesystem::path& path) {
  int fd;
  // A signal can interrupt a blocking open, on a FIFO for instance; that is retried, not reported.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(IoError::last_os_error());
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return ChunkedFile(fd);
}

Result<ChunkedFile, IoError> ChunkedFile::open_regular(const std::filesystem::path& path) {
  OLVEX_TRY(const int fd, open_regular_file(path));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return ChunkedFile(fd);
}

ChunkedFile::~ChunkedFile() {
  // A moved-from object holds -1, so only the last owner closes.
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> ChunkedFile::rewind() {
  // Fails on a FIFO, which open accepts but which cannot seek.
  if (::lseek(fd_, 0, SEEK_SET) < 0) return fail(IoError::last_os_error());
  return ok;
}

}  // namespace olvex::utils
