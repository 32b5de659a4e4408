#pragma once
// HostSession: the conversation of `olvex host`. Each request line becomes one call through
// the shell's entry, on the main thread's loop, as a command-line caller of the window "main";
// its answer is written as one line when it comes (spawned commands answer in the order they
// end, not the order they were asked). Every event and channel message of the application is
// written as a line too. Blank lines are skipped; a line that is no request gets an error
// answer (wire.hpp).
//
// At the end of the input, end_of_input() holds the front door's exit request until every call
// made has been answered (or its handler gave the answer up), so a script that closes its side
// right after its last request still reads every answer.
//
// The reader is held back while the requests it handed to the main thread and that have not
// reached the dispatcher yet hold more than a few megabytes of request text: a script that writes
// faster than the launcher takes its requests keeps the backlog in its pipe, not in the
// launcher's memory (which the allocator would keep after the backlog is gone).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/events.hpp"

namespace olvex::shell::bridge {

class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  // Writes one line (without its line feed); called from any thread, one line at a time.
  using LineOut = std::function<void(std::string_view line)>;

  // The request text that may wait for the main thread at a time.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{8} << 20;

  // Subscribes to the application's events at once.
  static std::shared_ptr<HostSession> create(AppHandle app, LineOut out,
                                             std::size_t max_queued_bytes = kMaxQueuedBytes);
  ~HostSession();

  // Waits while the queued request text is at its bound (one request is always let through).
  void on_line(std::string_view line);
  // Wakes a reader held back and lets every later line through: the main thread is gone.
  void stop_holding_back();
  // A line too long to be read: answered {"id":null,"err":"malformed request: line too long"}.
  void on_line_too_long();
  // The input has ended: `then` runs once every call made so far has ended (at once when
  // none is outstanding), on the thread that ends the last one.
  void end_of_input(std::function<void()> then);
  void unsubscribe();
  std::size_t outstanding() const;
  // The most request text that waited for the main thread at once, and whether the reader is
  // held back now.
  std::size_t peak_queued_bytes() const;
  bool holding_back() const;

 private:
  HostSession(AppHandle app, LineOut out, std::size_t max_queued_bytes)
      : app_(std::move(app)), out_(std::move(out)), max_queued_bytes_(max_queued_bytes) {}
  void dequeued(std::size_t bytes);
  void call_ended();
  void answer_in_turn(std::string text);

  AppHandle app_;
  LineOut out_;
  std::optional<SinkId> sink_;
  std::uint64_t next_id_ = 1;
  mutable std::mutex mutex_;
  std::size_t outstanding_ = 0;
  std::function<void()> when_drained_;
  const std::size_t max_queued_bytes_;
  std::size_t queued_bytes_ = 0;
  std::size_t peak_queued_bytes_ = 0;
  bool holding_back_ = false;
  bool stopped_ = false;
  std::condition_variable room_;
};

}  // namespace olvex::shell::bridge
