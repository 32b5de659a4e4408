#pragma once
// Shared pieces of the task system tests: a host that records what the pages would receive, a
// temporary download cache folder, and a download runner whose transfers follow the same
// contract as the real ones (start, count through the progress stream, complete; remove the
// partial file when cancelled) over scripted bodies.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/streams/progress_stream.hpp"
#include "tasks/task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/json/value.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace olvex::tasks::test {

struct TempDir : olvex::test::TempDir {
  TempDir() : olvex::test::TempDir("olvex-tasks") {}
};

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class FakeHost final : public TaskHost {
 public:
  explicit FakeHost(std::filesystem::path cache_dir, runtime::Clock* clock = nullptr, runtime::Sleeper* sleeper = nullptr)
      : clock_(clock), sleeper_(sleeper) {
    settings_.download_cache_dir = std::move(cache_dir);
  }

  utils::Result<void, std::string> emit_to_main(std::string_view event, json::Value payload) override;
  // Records the text as the task system wrote it, so the tests see the bytes a page gets.
  utils::Result<void, std::string> emit_json_to_main(std::string_view event, std::string payload_json) override;
  utils::Result<TaskSettings, std::string> settings() override;
  const runtime::Clock& clock() override;
  runtime::Sleeper& sleeper() override;
  std::uint64_t unix_time_ms() override;

  std::vector<RecordedEvent> events() const;
  // "name payload" lines, for comparing whole sequences.
  std::vector<std::string> lines() const;
  std::vector<std::string> lines_of(std::string_view name) const;
  void clear();
  void edit_settings(const std::function<void(TaskSettings&)>& edit);

  std::uint64_t now_ms = 1'700'000'000'123;
  bool settings_unreadable = false;
  bool refuse_names_with_space = false;
  std::function<void(const RecordedEvent&)> on_event;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  TaskSettings settings_;
  runtime::Clock* clock_;
  runtime::Sleeper* sleeper_;
};

// A body that hands out its chunks one by one, each only once the test lets it through (when
// gated), so a test can stop or cancel a task in the middle of its transfer.
class ScriptedBody {
 public:
  explicit ScriptedBody(std::vector<std::string> chunks, bool gated = false) : chunks_(std::move(chunks)), gated_(gated) {}

  // Lets the next n chunks through.
  void release(int n = 1);
  int served() const { return served_.load(); }
  // Whether the transfer waits for a chunk that has not been released yet.
  bool waiting() const;

  boost::asio::awaitable<std::optional<ChunkItem>> next();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> chunks_;
  bool gated_;
  int allowed_ = 0;
  std::atomic<int> served_{0};
  std::vector<std::shared_ptr<ResumeSignal>> waiting_;
};

class BodyStream final : public ChunkStream {
 public:
  explicit BodyStream(std::shared_ptr<ScriptedBody> body) : body_(std::move(body)) {}
  boost::asio::awaitable<std::optional<ChunkItem>> next() override;

 private:
  std::shared_ptr<ScriptedBody> body_;
};

// What one fake download does.
struct TransferScript {
  std::shared_ptr<ScriptedBody> body = std::make_shared<ScriptedBody>(std::vector<std::string>{"data"});
  // Fails after the body with this text instead of completing.
  std::optional<std::string> failure;
  // Called in the transfer's first step, before it waits for anything (where a real one makes
  // and sends its request).
  std::function<void()> first_step;
};

class FakeRunner final : public DownloadRunner {
 public:
  PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override;
  // Records the task at once, like run_download_task; its operation is made when asked for.
  DeferredDownload defer_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override;

  void script(const std::string& src, TransferScript script);
  int starts() const { return starts_->load(); }
  // Operations made so far, whether or not they got as far as starting a transfer.
  int made() const { return made_->load(); }
  // Called at each sync of finished files, on the runtime.
  void on_sync(std::function<void()> hook);
  boost::asio::awaitable<utils::Result<void, std::string>> sync_finished_files() override;
  std::vector<DownloadParam> params() const;
  std::vector<std::filesystem::path> destinations() const;
  bool had_limiter() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TransferScript> scripts_;
  std::vector<DownloadParam> params_;
  std::vector<std::filesystem::path> destinations_;
  bool had_limiter_ = false;
  std::function<void()> on_sync_;
  std::shared_ptr<std::atomic<int>> starts_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> made_ = std::make_shared<std::atomic<int>>(0);
};

// Takes the downloads of a scheduled group, records their parameters and runs none of them: for
// callers whose tests are about what gets scheduled.
class IdleRunner final : public DownloadRunner {
 public:
  PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override;
  std::vector<DownloadParam> params() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DownloadParam> params_;
};

std::unique_ptr<runtime::Runtime> make_runtime();

using olvex::test::eventually;

std::string read_file(const std::filesystem::path& path);

PTaskParam download(const std::string& src, const std::string& dest);

}  // namespace olvex::tasks::test
