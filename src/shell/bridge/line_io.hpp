#pragma once
// Line-wise reading and writing on file descriptors, for the JSON-lines front door.
//
// FdLineReader reads until end of input or until stop() is called from another thread (it
// waits on the descriptor and an event descriptor together, so stopping never waits for input).
// FdLineWriter writes whole lines under a lock, so lines written from several threads never
// interleave.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::shell::bridge {

class FdLineReader {
 public:
  // Does not take ownership of `fd`.
  explicit FdLineReader(int fd);
  ~FdLineReader();
  FdLineReader(const FdLineReader&) = delete;
  FdLineReader& operator=(const FdLineReader&) = delete;

  enum class End { EndOfInput, Stopped, Failed };
  // Calls `line` for every line, without its line feed (a last line without one included).
  End run(const std::function<void(std::string_view line)>& line);
  void stop() noexcept;

 private:
  int fd_;
  int wake_fd_;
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
