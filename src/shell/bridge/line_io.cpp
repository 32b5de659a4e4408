#include "shell/bridge/line_io.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace olvex::shell::bridge {

FdLineReader::FdLineReader(int fd, std::size_t max_line_bytes)
    : fd_(fd), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), max_line_bytes_(max_line_bytes) {}

FdLineReader::~FdLineReader() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FdLineReader::stop() noexcept {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
}

FdLineReader::End FdLineReader::run(const std::function<void(std::string_view line)>& line,
                                    const std::function<void()>& too_long) {
  // The start of the line not yet complete; every byte read is looked at once.
  std::string pending;
  // Inside a line that passed the cap: its bytes are dropped up to its line feed.
  bool skipping = false;
  std::vector<char> chunk(std::size_t{1} << 20);
  const auto refuse = [&] {
    if (too_long) too_long();
  };
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return End::Failed;
    }
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) return End::Stopped;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return End::Failed;
    }
    if (got == 0) {
      if (!pending.empty()) line(pending);
      return End::EndOfInput;
    }
    std::string_view data(chunk.data(), static_cast<std::size_t>(got));
    while (!data.empty()) {
      const std::size_t lf = data.find('\n');
      const std::string_view piece = data.substr(0, lf);
      if (skipping) {
        if (lf == std::string_view::npos) break;
        skipping = false;
      } else if (pending.size() + piece.size() > max_line_bytes_) {
        pending.clear();
        pending.shrink_to_fit();
        refuse();
        if (lf == std::string_view::npos) {
          skipping = true;
          break;
        }
      } else if (lf == std::string_view::npos) {
        pending.append(piece);
        break;
      } else if (pending.empty()) {
        line(piece);
      } else {
        pending.append(piece);
        line(pending);
        pending.clear();
      }
      data.remove_prefix(lf + 1);
    }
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
