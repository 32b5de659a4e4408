#include "tasks/download/body_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking_pool.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::tasks::download {
namespace {

namespace asio = boost::asio;

// Pieces are gathered up to this much before they go to the blocking pool as one write.
constexpr std::size_t kBatchBytes = 512 * 1024;

class PartFile {
 public:
  explicit PartFile(int fd) : fd_(fd) {}
  ~PartFile() { ::close(fd_); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};
using SharedPartFile = std::shared_ptr<PartFile>;

utils::Result<SharedPartFile, utils::IoError> open_part(const std::filesystem::path& path, std::uint64_t start) {
  if (path.has_parent_path()) OLVEX_CHECK(utils::create_dir_all(path.parent_path()));
  int fd = -1;
  if (start > 0) {
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return utils::fail(utils::IoError::last_os_error());
    auto file = std::make_shared<PartFile>(fd);
    if (::ftruncate(fd, static_cast<off_t>(start)) != 0) return utils::fail(utils::IoError::last_os_error());
    return file;
  }
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  return std::make_shared<PartFile>(fd);
}

utils::Result<void, utils::IoError> write_at(int fd, std::uint64_t offset, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(utils::IoError::last_os_error());
    }
    if (n == 0) {
      return utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    }
    done += static_cast<std::size_t>(n);
  }
  return utils::ok;
}

utils::IoError blocking_failure(const runtime::BlockingError& error) {
  return utils::IoError::custom(utils::IoErrorKind::Other, runtime::olvex_message(error));
}

template <class T>
utils::Result<T, utils::IoError> flatten(utils::Result<utils::Result<T, utils::IoError>, runtime::BlockingError> done) {
  if (!done) return utils::fail(blocking_failure(done.error()));
  return std::move(done).value();
}

struct Batch {
  Batch() = default;
  std::string bytes;
  bool ended = false;
  std::optional<utils::IoError> error;
};

asio::awaitable<Batch> read_batch(ChunkStream& reader, std::optional<runtime::SpeedLimiter>& limiter) {
  Batch batch;
  while (batch.bytes.size() < kBatchBytes) {
    std::optional<ChunkItem> item = co_await reader.next();
    if (!item) {
      batch.ended = true;
      break;
    }
    if (!item->has_value()) {
      batch.error = std::move(*item).error();
      break;
    }
    std::string& piece = item->value();
    const std::size_t size = piece.size();
    if (batch.bytes.empty()) {
      batch.bytes = std::move(piece);
      if (batch.bytes.capacity() < kBatchBytes) batch.bytes.reserve(kBatchBytes + size);
    } else {
      batch.bytes += piece;
    }
    if (limiter && size > 0) co_await limiter->consume(size);
  }
  co_return batch;
}

asio::awaitable<utils::Result<void, utils::IoError>> write_batch(SharedPartFile file, std::uint64_t offset,
                                                                 std::string bytes) {
  if (bytes.empty()) co_return utils::ok;
  auto job = [file = std::move(file), offset, bytes = std::move(bytes)] { return write_at(file->fd(), offset, bytes); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  co_return flatten(std::move(done));
}

asio::awaitable<utils::Result<std::uint64_t, utils::IoError>> file_length(SharedPartFile file) {
  auto job = [file = std::move(file)]() -> utils::Result<std::uint64_t, utils::IoError> {
    struct stat info {};
    if (::fstat(file->fd(), &info) != 0) return utils::fail(utils::IoError::last_os_error());
    return static_cast<std::uint64_t>(info.st_size);
  };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  co_return flatten(std::move(done));
}

// Copies the reader into the file. Each full batch is written while the next one is read, so
// the network and the disk work at the same time; a failed write ends the copy.
asio::awaitable<std::optional<utils::IoError>> copy_body(SharedPartFile file, std::uint64_t start, ChunkStream& reader,
                                                         std::optional<runtime::SpeedLimiter>& limiter) {
  const auto executor = co_await asio::this_coro::executor;
  std::uint64_t offset = start;
  Batch batch = co_await read_batch(reader, limiter);
  for (;;) {
    const std::uint64_t size = batch.bytes.size();
    if (batch.ended || batch.error) {
      auto written = co_await write_batch(file, offset, std::move(batch.bytes));
      if (!written) co_return std::move(written).error();
      co_return std::move(batch.error);
    }
    auto write_op = asio::co_spawn(executor, write_batch(file, offset, std::move(batch.bytes)), asio::deferred);
    auto read_op = asio::co_spawn(executor, read_batch(reader, limiter), asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(write_op), std::move(read_op));
    auto [order, write_error, written, read_error, next] =
        co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    // An exception here is the task being aborted: let it unwind the frame.
    if (write_error) std::rethrow_exception(write_error);
    if (read_error) std::rethrow_exception(read_error);
    if (!written) co_return std::move(written).error();
    offset += size;
    batch = std::move(next);
  }
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  part += ".part";
  return part;
}

asio::awaitable<BodyOutcome> write_download_body(std::filesystem::path path, std::uint64_t start, ChunkStream& reader,
                                                 std::optional<runtime::SpeedLimiter> limiter) {
  auto open_job = [path, start] { return open_part(path, start); };
  auto open_done = co_await runtime::spawn_blocking(std::move(open_job));
  auto opened = flatten(std::move(open_done));
  if (!opened) co_return BodyOutcome{std::move(opened).error(), start};
  SharedPartFile file = std::move(opened).value();

  BodyOutcome outcome;
  outcome.error = co_await copy_body(file, start, reader, limiter);
  auto length = co_await file_length(file);
  outcome.length = length ? *length : start;
  co_return outcome;
}

}  // namespace olvex::tasks::download
