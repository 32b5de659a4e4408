/*
 * Serves tail and range reads from a file with blocking system calls, run as jobs on the blocking
 * pool while the coroutine waits. A tail is worked out as an offset and length from the file's
 * size and then takes the same path as a range: open, check against the size, read exactly. Either
 * the full number of bytes comes back or an error text does, never a shorter result.
 */
#include "tasks/download/local_range_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "runtime/blocking_pool.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/format.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::tasks::download {
namespace {

using utils::logging::format;

std::string cannot_read(const std::filesystem::path& path, const utils::IoError& error) {
  return format("cannot read {}: {}", path, error.to_string());
}

using FileHandle = utils::UniqueFd;

// Reads exactly `length` bytes at `offset` of an open file.
RangeResult<std::string> read_exactly(int fd, const std::filesystem::path& path, std::uint64_t offset,
                                      std::uint64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the loop continues at offset + done; a call
  // interrupted by a signal is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(cannot_read(path, utils::IoError::last_os_error()));
    }
    // The caller has checked the range against the size, so end of file here means that the file
    // shrank in between.
    if (n == 0) {
      return utils::fail(
          cannot_read(path, utils::IoError::custom(utils::IoErrorKind::UnexpectedEof, "failed to fill whole buffer")));
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

RangeResult<std::string> read_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return utils::fail(cannot_read(path, utils::IoError::last_os_error()));
  FileHandle file(fd);
  struct stat info {};
  // The size comes from the open descriptor, so it belongs to the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return utils::fail(cannot_read(path, utils::IoError::last_os_error()));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The first test keeps offset + length from wrapping to a small number that would pass the
  // second. For a 1000-byte file, 900+100 passes, 900+101 fails, and 1000+0 gives an empty string.
  if (offset > std::numeric_limits<std::uint64_t>::max() - length || offset + length > size) {
    return utils::fail(format("range {}+{} is past the end ({})", offset, length, size));
  }
  return read_exactly(file.get(), path, offset, length);
}

RangeResult<TailBytes> read_tail(const std::filesystem::path& path, std::uint64_t n) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return utils::fail(format("cannot stat {}: {}", path, utils::IoError::last_os_error().to_string()));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file shorter than n is returned whole. An empty file, or n = 0, gives empty bytes together
  // with the size, not an error.
  const std::uint64_t k = std::min(n, size);
  OLVEX_TRY(std::string bytes, read_range(path, size - k, k));
  return TailBytes{std::move(bytes), size};
}

}  // namespace

boost::asio::awaitable<RangeResult<TailBytes>> LocalRangeSource::tail(std::uint64_t n) const {
  // The job owns a copy of the path, so it does not reach back into this object from the pool's
  // thread.
  auto job = [path = path_, n] { return read_tail(path, n); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  // Two results are nested: the outer one fails when the job itself did not complete, the inner
  // one is what read_tail answered.
  if (!done) co_return utils::fail(olvex_message(done.error()));
  co_return std::move(done).value();
}

boost::asio::awaitable<RangeResult<std::string>> LocalRangeSource::range(std::uint64_t offset,
                                                                         std::uint64_t length) const {
  auto job = [path = path_, offset, length] { return read_range(path, offset, length); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return utils::fail(olvex_message(done.error()));
  co_return std::move(done).value();
}

}  // namespace olvex::tasks::download
