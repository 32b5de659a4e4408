#pragma once
// The tunnel core's output, read from its pipe into its log ("core.log") with a bound on the disk
// it takes: a core that prints fast, or loops printing, cannot fill the disk. Once the log holds
// kCoreLogLimit bytes it becomes "<log>.1" (replacing the older one) and a new log begins, so the latest output is always at hand, at most twice the limit in all. One thread
// per running core reads the pipe, so the core never waits on a full pipe for the launcher.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

// Enough for a core's start-up report and a long run of its connection log; a core printing
// hundreds of MiB a second only ever keeps the last of it.
inline constexpr std::uint64_t kCoreLogLimit = std::uint64_t{4} << 20;

class CoreLog {
 public:
  // The log created (0600) or emptied and "<log>.1" removed; the error's text otherwise.
  static utils::Result<std::unique_ptr<CoreLog>, std::string> open(const std::filesystem::path& file);

  CoreLog(const CoreLog&) = delete;
  CoreLog& operator=(const CoreLog&) = delete;
  // finish() with no wait.
  ~CoreLog();

  // Reads the pipe's read end (taken over) into the log until every writer has closed it.
  void start(int pipe_fd);
  // Waits up to `limit` for the end of the output (every process holding the pipe gone), then
  // takes in what is left to read and stops. What the core printed before it ended is in the
  // file when this returns.
  void finish(std::chrono::milliseconds limit);

 private:
  CoreLog(std::filesystem::path file, int file_fd, int wake_fd)
      : file_(std::move(file)), old_(file_.string() + ".1"), file_fd_(file_fd), wake_fd_(wake_fd) {}
  void pump(int pipe_fd);
  void write_out(std::string_view bytes);

  std::filesystem::path file_;
  std::filesystem::path old_;
  int file_fd_;
  int wake_fd_;
  std::uint64_t written_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

}  // namespace olvex::accelerator::ipv6
