#pragma once
// What a game's two output readers share: the game log file, the ready mark, and the readiness
// signal that `launch_game` waits on; and the reader itself, which drains one pipe until its end
// whatever the log or the events do, so a game never stalls on a full pipe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "launch/helpers/process_monitor/game_run.hpp"
#include "runtime/clock.hpp"
#include "runtime/single_waiter.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launch {

inline constexpr std::string_view kGameOutputEvent = "launch:game-process-output";
inline constexpr std::size_t kOutputBufferSize = 8192;

// The texts that mark a game as ready, matched in the lower-cased line.
bool holds_readiness_marker(std::string_view line);

// Cuts a byte stream into lines at each line feed; a line loses its line feed and one carriage
// return before it. Lines longer than any chunk are assembled whole.
class LineSplitter {
 public:
  // Calls `line` for every line the chunk completes.
  void feed(std::string_view chunk, const std::function<void(std::string_view)>& line);
  // The bytes after the last line feed, as the last line; none when there are none.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// The game log of one launch, open for the whole run; lines are written whole under its lock.
// A write that fails is dropped (and counted): the readers go on draining the pipes.
class GameLogFile {
 public:
  explicit GameLogFile(int fd) : fd_(fd) {}
  ~GameLogFile();
  GameLogFile(const GameLogFile&) = delete;
  GameLogFile& operator=(const GameLogFile&) = delete;

  // Writes the bytes (whole lines with their line feeds) at once.
  void write(std::string_view lines);
  std::uint64_t failed_writes() const { return failed_.load(); }

 private:
  std::mutex mutex_;
  int fd_;
  std::atomic<std::uint64_t> failed_{0};
};

// The one-way signal from the readers to the readiness wait: set by the first marker, and
// disconnected once both readers have ended.
class ReadinessSignal {
 public:
  enum class Outcome { Ready, Disconnected };
  explicit ReadinessSignal(int senders) : senders_(senders) {}

  void send();
  // One reader has ended.
  void drop_sender();
  // Completes once a marker came or every reader ended.
  boost::asio::awaitable<Outcome> wait();

 private:
  runtime::SingleWaiter waiter_;
  bool sent_ = false;
  int senders_;
};

// What both readers of one game hold.
struct ReaderShared {
  shell::AppHandle app;
  std::string label;
  bool display_game_log = false;
  std::shared_ptr<GameLogFile> log;
  std::shared_ptr<std::atomic<bool>> ready_flag;
  std::shared_ptr<ReadyTime> ready_time;
  std::shared_ptr<ReadinessSignal> readiness;
  const runtime::Clock* clock = nullptr;
};

// Emits the line as a JSON string to the window with the game-log label only.
void emit_game_process_output(const shell::AppHandle& app, const std::string& label, std::string_view line);

// Reads the pipe through an 8 KiB buffer until its end or a failed read, then closes it and
// drops its sender of the readiness signal. Blocks; runs on the blocking pool.
void game_output_reader(int fd, const ReaderShared& shared);

}  // namespace olvex::launch
