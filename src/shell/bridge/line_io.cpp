#include "shell/bridge/line_io.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace olvex::shell::bridge {

FdLineReader::FdLineReader(int fd) : fd_(fd), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FdLineReader::~FdLineReader() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FdLineReader::stop() noexcept {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
}

FdLineReader::End FdLineReader::run(const std::function<void(std::string_view line)>& line) {
  std::string pending;
  char chunk[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return End::Failed;
    }
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) return End::Stopped;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return End::Failed;
    }
    if (got == 0) {
      if (!pending.empty()) line(pending);
      return End::EndOfInput;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n', start)) {
      line(std::string_view(pending).substr(start, lf - start));
      start = lf + 1;
    }
    pending.erase(0, start);
  }
}

bool FdLineWriter::write_line(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text);
  out.push_back('\n');
  std::lock_guard lock(mutex_);
  if (failed_) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t wrote = ::write(fd_, out.data() + done, out.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace olvex::shell::bridge
