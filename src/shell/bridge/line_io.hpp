#pragma once
// Line-wise reading and writing on file descriptors, for the JSON-lines front door.
//
// FdLineReader reads until end of input or until stop() is called from another thread (it
// waits on the descriptor and an event descriptor together, so stopping never waits for input).
// It reads in time linear in its input, and refuses a line longer than its cap: the line's
// bytes are dropped as they come (never held), and the reader goes on after its line feed.
// FdLineWriter writes whole lines under a lock, so lines written from several threads never
// interleave.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::shell::bridge {

inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

class FdLineReader {
 public:
  // Does not take ownership of `fd`. `max_line_bytes` counts the line without its line feed.
  explicit FdLineReader(int fd, std::size_t max_line_bytes = kMaxLineBytes);
  ~FdLineReader();
  FdLineReader(const FdLineReader&) = delete;
  FdLineReader& operator=(const FdLineReader&) = delete;

  enum class End { EndOfInput, Stopped, Failed };
  // Calls `line` for every line, without its line feed (a last line without one included),
  // and `too_long` once for every line that passes the cap, in their order.
  End run(const std::function<void(std::string_view line)>& line, const std::function<void()>& too_long = {});
  void stop() noexcept;

 private:
  int fd_;
  int wake_fd_;
  std::size_t max_line_bytes_;
};

class FdLineWriter {
 public:
  explicit FdLineWriter(int fd) : fd_(fd) {}
  // Writes the text and a line feed; false once the descriptor has failed (a closed pipe).
  bool write_line(std::string_view text);

 private:
  int fd_;
  std::mutex mutex_;
  bool failed_ = false;
};

}  // namespace olvex::shell::bridge
