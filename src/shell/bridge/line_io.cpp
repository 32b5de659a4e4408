#include "shell/bridge/line_io.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>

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
    // After a long line, give its memory back: the line has been handed on (and parsed), and
    // its bytes would otherwise stay beside what was made of them for the rest of the session.
    if (size_ == 0 && (capacity_ > kKeptCapacity || from > kMinCapacity)) {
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

namespace {

// What each of the writer's two buffers keeps once it is idle: a quarter of the queue's bound,
// so a quiet host holds no burst's blocks, while the lines of a busy moment's queue do.
constexpr std::size_t kKeptQueueBytes = std::size_t{64} << 10;

void release_if_large(std::string& buffer) {
  if (buffer.capacity() > kKeptQueueBytes) std::string().swap(buffer);
}

// Writes all of `bytes`, going on after an interrupted or partial write; false on failure.
bool write_fully(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

bool FdLineWriter::write_line(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text);
  out.push_back('\n');
  std::lock_guard lock(mutex_);
  if (failed_) return false;
  if (!write_fully(fd_, out)) failed_ = true;
  return !failed_;
}

QueuedLineWriter::~QueuedLineWriter() { close(); }

bool QueuedLineWriter::write_line(std::string_view text) {
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  if (closed_) {
    // Nobody writes for us any more: what was queued goes first, and the lock keeps the line
    // whole among others.
    wait_for_room(lock, [&] { return failed_ || (queued_.empty() && !writing_); });
    if (failed_) return false;
    std::string out;
    out.reserve(text.size() + 1);
    out.append(text);
    out.push_back('\n');
    if (!write_fully(fd_, out)) failed_ = true;
    return !failed_;
  }
  if (text.size() >= max_queued_bytes_) {
    // A line past the bound (the answer of a large group) is not copied into the queue: once
    // what came before it is written, its sender writes it in place.
    wait_for_room(lock, [&] { return failed_ || (queued_.empty() && !writing_); });
    if (failed_) return false;
    writing_ = true;
    lock.unlock();
    char line_feed = '\n';
    const bool wrote = write_fully(fd_, text) && write_fully(fd_, std::string_view(&line_feed, 1));
    lock.lock();
    writing_ = false;
    ++queued_lines_;
    ++written_lines_;
    ++writes_;
    if (!wrote) failed_ = true;
    room_.notify_all();
    // The writer's thread may have been woken for lines queued meanwhile and gone back to wait
    // for the descriptor to be free.
    work_.notify_one();
    return wrote;
  }
  wait_for_room(lock, [&] { return failed_ || closed_ || queued_.empty() || queued_.size() + text.size() < max_queued_bytes_; });
  if (failed_) return false;
  if (closed_) {
    lock.unlock();
    return write_line(text);
  }
  queued_.append(text);
  queued_.push_back('\n');
  ++queued_lines_;
  peak_queued_bytes_ = std::max(peak_queued_bytes_, queued_.size());
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // No thread: this line and every later one is written by its sender.
      closed_ = true;
      std::string out = std::exchange(queued_, {});
      written_lines_ = queued_lines_;
      if (!write_fully(fd_, out)) failed_ = true;
      return !failed_;
    }
  } else if (writer_waiting_) {
    writer_waiting_ = false;
    work_.notify_one();
  }
  return true;
}

void QueuedLineWriter::run() {
  using Clock = std::chrono::steady_clock;
  std::string taken;
  // When the last write ended; lines that come closer after it than gather_time_ wait for more.
  std::optional<Clock::time_point> last_write;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queued_.empty() || writing_) {
      room_.notify_all();
      if (closed_ && !writing_) return;
      // A burst's memory is not kept for the quiet that follows (nor while a sender writes a
      // line of its own, which touches neither buffer); within the burst the two buffers trade
      // places with their room, so no line is appended into a fresh block.
      if (queued_.empty()) {
        release_if_large(taken);
        release_if_large(queued_);
      }
      writer_waiting_ = true;
      work_.wait(lock, [&] { return (!queued_.empty() && !writing_) || (closed_ && !writing_); });
      writer_waiting_ = false;
      continue;
    }
    if (last_write && !closed_ && hurried_ == 0 && Clock::now() - *last_write < gather_time_) {
      // Senders do not wake the writer while it gathers; one waiting on the queue cuts it short.
      work_.wait_until(lock, *last_write + gather_time_, [&] { return closed_ || hurried_ > 0; });
      continue;
    }
    taken.swap(queued_);
    const std::uint64_t lines = queued_lines_;
    writing_ = true;
    lock.unlock();
    // Room for the senders as soon as the queue is taken, not once it is written.
    room_.notify_all();
    const bool wrote = write_all(taken);
    taken.clear();
    lock.lock();
    last_write = Clock::now();
    writing_ = false;
    ++writes_;
    written_lines_ = lines;
    if (!wrote) {
      failed_ = true;
      queued_.clear();
      written_lines_ = queued_lines_;
    }
    room_.notify_all();
  }
}

bool QueuedLineWriter::write_all(std::string_view bytes) { return write_fully(fd_, bytes); }

void QueuedLineWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_lines_;
  wait_for_room(lock, [&] { return failed_ || !thread_.joinable() || written_lines_ >= target; });
}

void QueuedLineWriter::close() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    thread = std::move(thread_);
  }
  work_.notify_one();
  room_.notify_all();
  if (thread.joinable()) thread.join();
}

std::size_t QueuedLineWriter::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t QueuedLineWriter::peak_queued_bytes() const {
  std::lock_guard lock(mutex_);
  return peak_queued_bytes_;
}

}  // namespace olvex::shell::bridge
