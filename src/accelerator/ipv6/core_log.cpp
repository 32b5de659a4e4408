#include "accelerator/ipv6/core_log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "utils/io_error.hpp"

namespace olvex::accelerator::ipv6 {

namespace {

namespace fs = std::filesystem;

// One read of the pipe: its default capacity.
constexpr std::size_t kChunk = 64 * 1024;
// After the stop, what the pipe can hold at most (1 MiB, the system's default ceiling for a
// pipe's size): a process that escaped the end and keeps printing cannot hold the stop.
constexpr int kReadsAfterStop = 16;

int open_log(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

}  // namespace

utils::Result<std::unique_ptr<CoreLog>, std::string> CoreLog::open(const fs::path& path) {
  const int file = open_log(path);
  if (file < 0) return utils::fail(utils::IoError::last_os_error().to_string());
  if (::unlink((path.string() + ".1").c_str()) != 0 && errno != ENOENT) {
    const std::string text = utils::IoError::last_os_error().to_string();
    ::close(file);
    return utils::fail(text);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const std::string text = utils::IoError::last_os_error().to_string();
    ::close(file);
    return utils::fail(text);
  }
  return std::unique_ptr<CoreLog>(new CoreLog(path, file, wake));
}

CoreLog::~CoreLog() {
  finish(std::chrono::milliseconds(0));
  if (file_fd_ >= 0) ::close(file_fd_);
  ::close(wake_fd_);
}

void CoreLog::start(int pipe_fd) {
  thread_ = std::thread([this, pipe_fd] {
    pump(pipe_fd);
    ::close(pipe_fd);
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  });
}

void CoreLog::finish(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [this] { return done_; });
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
}

void CoreLog::pump(int pipe_fd) {
  std::string buffer(kChunk, '\0');
  bool stopping = false;
  int reads_after_stop = 0;
  while (true) {
    pollfd ready[2] = {{pipe_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Once told to stop, only what the pipe holds already is taken.
    const int got = ::poll(ready, stopping ? 1 : 2, stopping ? 0 : -1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) return;
    if (!stopping && (ready[1].revents & POLLIN) != 0) {
      stopping = true;
      continue;
    }
    if (stopping && ++reads_after_stop > kReadsAfterStop) return;
    const ssize_t n = ::read(pipe_fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    write_out(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

void CoreLog::write_out(std::string_view bytes) {
  if (written_ > 0 && written_ + bytes.size() > kCoreLogLimit) {
    // A failed rename (the log was removed meanwhile) still starts a new file.
    (void)::rename(file_.c_str(), old_.c_str());
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = open_log(file_);
    written_ = 0;
  }
  // A log that cannot be written (a full disk) loses these bytes; the pipe is still drained.
  while (!bytes.empty() && file_fd_ >= 0) {
    const ssize_t n = ::write(file_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace olvex::accelerator::ipv6
