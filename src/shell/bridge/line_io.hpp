#pragma once
// Line-wise reading and writing on file descriptors, for the JSON-lines front door.
//
// FdLineReader reads until end of input or until stop() is called from another thread (it
// waits on the descriptor and an event descriptor together, so stopping never waits for input).
// It reads in time linear in its input, and refuses a line longer than its cap: the line's
// bytes are dropped as they come (never held), and the reader goes on after its line feed.
// FdLineWriter writes whole lines under a lock, so lines written from several threads never
// interleave.
//
// QueuedLineWriter is the same for a stream of many lines from many threads (the events of
// `olvex host`): a line is appended to a queue and a thread of the writer's own writes whatever
// has gathered in one call, so a burst of lines costs one write instead of one each, and the
// threads that send them never wait on a slow reader of the descriptor. The queue is bounded:
// a line that would take it past its bound waits until the writer has taken what is queued,
// as a full pipe held the sender before. Lines keep their order and are never split between
// others. A line after a quiet moment is written at once; lines that follow a write closer than
// kGatherTime are gathered until that time has passed since it, so a steady stream (a group's
// task events, several a millisecond) costs one write and one wake-up of the writer's thread a
// gathering instead of one every line or two.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

class QueuedLineWriter {
 public:
  // About a second of a busy group's events; what a page reads slower waits in its senders.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{256} << 10;
  // Far below what a page's eye or a caller waiting for its answer tells apart, and long enough
  // for a busy group's events to come together in one write.
  static constexpr std::chrono::microseconds kGatherTime{1000};

  // Does not take ownership of `fd`. Starts no thread until the first line.
  explicit QueuedLineWriter(int fd, std::size_t max_queued_bytes = kMaxQueuedBytes,
                            std::chrono::microseconds gather_time = kGatherTime)
      : fd_(fd), max_queued_bytes_(max_queued_bytes), gather_time_(gather_time) {}
  // Writes what is queued, as close() does.
  ~QueuedLineWriter();
  QueuedLineWriter(const QueuedLineWriter&) = delete;
  QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;

  // Queues the text and a line feed; false once the descriptor has failed. A line that comes
  // after close() is written at once on the calling thread.
  bool write_line(std::string_view text);
  // Waits until every line queued so far has been written (or the descriptor failed).
  void flush();
  // Writes what is queued and ends the writer's thread.
  void close();
  // The writes made so far, and the most bytes that were queued at once.
  std::size_t writes() const;
  std::size_t peak_queued_bytes() const;

 private:
  void run();
  // Waits on room_ until `ready`, the writer told not to gather meanwhile.
  template <typename Ready>
  void wait_for_room(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    ++hurried_;
    work_.notify_one();
    room_.wait(lock, ready);
    --hurried_;
  }
  // Writes all of `bytes`; false when the descriptor failed. Outside the lock.
  bool write_all(std::string_view bytes);

  const int fd_;
  const std::size_t max_queued_bytes_;
  const std::chrono::microseconds gather_time_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::string queued_;
  // Lines queued in all, and written in all: flush() waits for the second to reach the first.
  std::uint64_t queued_lines_ = 0;
  std::uint64_t written_lines_ = 0;
  std::size_t writes_ = 0;
  std::size_t peak_queued_bytes_ = 0;
  bool writer_waiting_ = false;
  // Callers waiting on the queue (for room, or a flush): the writer then takes what is queued
  // without gathering more.
  std::size_t hurried_ = 0;
  bool writing_ = false;
  bool failed_ = false;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace olvex::shell::bridge
