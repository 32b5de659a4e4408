/*
 * Rounds a write's span down to whole windows, starts those on their way to the disk and then
 * waits for the ones a fixed lag behind.
 */
#include "utils/write_back.hpp"

#include <fcntl.h>

#include <cerrno>

namespace olvex::utils {

unsigned write_back_start_flags() noexcept { return SYNC_FILE_RANGE_WRITE; }

unsigned write_back_wait_flags() noexcept {
  return SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
}

Result<void, IoError> write_back(WriteBackCall call, int fd, std::uint64_t from, std::uint64_t to, unsigned flags) {
  if (to <= from) return ok;
  int result = 0;
  do {
    result = call(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), flags);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && (errno == EIO || errno == ENOSPC)) return fail(IoError::last_os_error());
  return ok;
}

Result<void, IoError> write_back_behind(WriteBackCall call, int fd, std::uint64_t offset, std::uint64_t bytes) {
  // Both ends round down, so a window is started by the write that completes it: 4 MiB written at
  // 38 MiB gives 32 and 40 MiB, which starts [32, 40) and waits for [0, 8).
  const std::uint64_t from = offset / kWriteBackWindow * kWriteBackWindow;
  const std::uint64_t to = (offset + bytes) / kWriteBackWindow * kWriteBackWindow;
  if (to <= from) return ok;
  OLVEX_CHECK(write_back(call, fd, from, to, write_back_start_flags()));
  if (to <= kWriteBackLag) return ok;
  return write_back(call, fd, from > kWriteBackLag ? from - kWriteBackLag : 0, to - kWriteBackLag,
                    write_back_wait_flags());
}

}  // namespace olvex::utils
