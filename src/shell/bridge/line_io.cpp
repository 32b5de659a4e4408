#include "shell/bridge/line_io.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>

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

namespace {

// The bytes read and not yet handed on. Grown with realloc, which moves a large block by
// remapping its pages instead of copying them: a line of many megabytes costs one pass over
// its bytes, not one per doubling.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ~ReadBuffer() { std::free(data_); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  char* data() noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  // Room for `more` bytes after the held ones; false when memory runs out.
  bool make_room(std::size_t more) {
    if (capacity_ - size_ >= more) return true;
    const std::size_t wanted = std::max({capacity_ * 2, size_ + more, kMinCapacity});
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    return true;
  }
  void grew(std::size_t by) noexcept { size_ += by; }
  // Keeps the bytes from `from` on, moved to the front.
  void keep_from(std::size_t from) noexcept {
    if (from == 0) return;
    if (from < size_) std::memmove(data_, data_ + from, size_ - from);
    size_ = from < size_ ? size_ - from : 0;
    // After a very long line, give its memory back.
    if (size_ == 0 && capacity_ > kKeptCapacity) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
    }
  }

 private:
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

constexpr std::size_t kReadBytes = std::size_t{1} << 20;

}  // namespace

FdLineReader::End FdLineReader::run(const std::function<void(std::string_view line)>& line,
                                    const std::function<void()>& too_long) {
  ReadBuffer buffer;
  // Inside a line that passed the cap: its bytes are dropped up to its line feed.
  bool skipping = false;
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
    if (!buffer.make_room(kReadBytes)) return End::Failed;
    const ssize_t got = ::read(fd_, buffer.data() + buffer.size(), kReadBytes);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return End::Failed;
    }
    if (got == 0) {
      if (!skipping && buffer.size() > 0) line(std::string_view(buffer.data(), buffer.size()));
      return End::EndOfInput;
    }
    // Only the new bytes are looked at: the held ones hold no line feed.
    std::size_t start = 0;
    std::size_t at = buffer.size();
    buffer.grew(static_cast<std::size_t>(got));
    const std::size_t end = buffer.size();
    while (at < end) {
      const void* found = std::memchr(buffer.data() + at, '\n', end - at);
      if (found == nullptr) break;
      const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
      if (skipping) {
        skipping = false;
      } else if (lf - start > max_line_bytes_) {
        refuse();
      } else {
        line(std::string_view(buffer.data() + start, lf - start));
      }
      start = lf + 1;
      at = start;
    }
    if (!skipping && end - start > max_line_bytes_) {
      refuse();
      skipping = true;
    }
    buffer.keep_from(skipping ? end : start);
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
