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

  utils::Result<void, std::string> emit_to_main(std::string_view event, json::Value payload) override {
    std::string text = json::to_compact_string(payload);
    std::function<void(const RecordedEvent&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), text});
      hook = on_event;
    }
    if (hook) hook(RecordedEvent{std::string(event), text});
    if (refuse_names_with_space && event.find(' ') != std::string_view::npos) {
      return utils::fail("illegal event name: " + std::string(event));
    }
    return utils::ok;
  }
  utils::Result<TaskSettings, std::string> settings() override {
    std::lock_guard lock(mutex_);
    if (settings_unreadable) return utils::fail(std::string("poisoned lock: another task failed inside"));
    return settings_;
  }
  const runtime::Clock& clock() override { return clock_ ? *clock_ : runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return sleeper_ ? *sleeper_ : runtime::real_sleeper(); }
  std::uint64_t unix_time_ms() override { return now_ms; }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "name payload" lines, for comparing whole sequences.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name + " " + e.payload);
    return out;
  }
  std::vector<std::string> lines_of(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  void edit_settings(const std::function<void(TaskSettings&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(settings_);
  }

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
  void release(int n = 1) {
    std::lock_guard lock(mutex_);
    allowed_ += n;
    for (auto& signal : waiting_) signal->fire();
    waiting_.clear();
  }
  int served() const { return served_.load(); }
  // Whether the transfer waits for a chunk that has not been released yet.
  bool waiting() const {
    std::lock_guard lock(mutex_);
    return !waiting_.empty();
  }

  boost::asio::awaitable<std::optional<ChunkItem>> next() {
    for (;;) {
      std::shared_ptr<ResumeSignal> gate;
      {
        std::lock_guard lock(mutex_);
        if (static_cast<std::size_t>(served_.load()) == chunks_.size()) co_return std::nullopt;
        if (!gated_ || allowed_ > 0) {
          if (gated_) --allowed_;
          co_return ChunkItem(chunks_[served_++]);
        }
        gate = std::make_shared<ResumeSignal>();
        waiting_.push_back(gate);
      }
      co_await gate->wait();
    }
  }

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
  boost::asio::awaitable<std::optional<ChunkItem>> next() override { return body_->next(); }

 private:
  std::shared_ptr<ScriptedBody> body_;
};

// What one fake download does.
struct TransferScript {
  std::shared_ptr<ScriptedBody> body = std::make_shared<ScriptedBody>(std::vector<std::string>{"data"});
  // Fails after the body with this text instead of completing.
  std::optional<std::string> failure;
};

// Removes the destination when the transfer ends, or is torn down, while its task is
// Cancelled: the part of the transfer contract the monitor relies on.
struct RemoveIfCancelled {
  SharedTaskHandle handle;
  std::filesystem::path destination;
  ~RemoveIfCancelled() {
    if (handle->status() == PTaskStatus::Cancelled) {
      std::error_code ignored;
      std::filesystem::remove(destination, ignored);
    }
  }
};

inline DownloadOperation fake_transfer(SharedTaskHandle handle, std::filesystem::path destination,
                                       TransferScript script, std::shared_ptr<std::atomic<int>> starts) {
  if (handle->status() == PTaskStatus::Cancelled) co_return utils::ok;
  starts->fetch_add(1);
  RemoveIfCancelled cleanup{handle, destination};
  handle->write([](PTaskHandle& h) {
    h.desc.current = 0;
    h.mark_started();
  });
  std::filesystem::create_directories(destination.parent_path());
  std::ofstream file(destination, std::ios::binary | std::ios::trunc);
  auto stream = stream_progress_reporter(std::make_unique<BodyStream>(script.body), handle);
  for (;;) {
    std::optional<ChunkItem> item = co_await stream->next();
    if (!item) break;
    if (!item->has_value()) co_return utils::fail(item->error().to_string());
    file << item->value();
    file.flush();
  }
  file.close();
  if (handle->status() == PTaskStatus::Cancelled) co_return utils::ok;
  if (script.failure) co_return utils::fail(*script.failure);
  handle->write([](PTaskHandle& h) { h.mark_completed(); });
  co_return utils::ok;
}

class FakeRunner final : public DownloadRunner {
 public:
  PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override {
    auto handle = std::make_shared<TaskHandleCell>(std::move(task.handle));
    TransferScript script;
    {
      std::lock_guard lock(mutex_);
      const std::string src = task.param.src();
      if (auto it = scripts_.find(src); it != scripts_.end()) script = it->second;
      params_.push_back(task.param);
      destinations_.push_back(task.destination);
      had_limiter_ = limiter.has_value();
    }
    return PreparedDownload{handle, fake_transfer(handle, task.destination, std::move(script), starts_)};
  }

  void script(const std::string& src, TransferScript script) {
    std::lock_guard lock(mutex_);
    scripts_[src] = std::move(script);
  }
  int starts() const { return starts_->load(); }
  // Called at each sync of finished files, on the runtime.
  void on_sync(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_sync_ = std::move(hook);
  }
  boost::asio::awaitable<utils::Result<void, std::string>> sync_finished_files() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_sync_;
    }
    if (hook) hook();
    co_return utils::ok;
  }
  std::vector<DownloadParam> params() const {
    std::lock_guard lock(mutex_);
    return params_;
  }
  std::vector<std::filesystem::path> destinations() const {
    std::lock_guard lock(mutex_);
    return destinations_;
  }
  bool had_limiter() const {
    std::lock_guard lock(mutex_);
    return had_limiter_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TransferScript> scripts_;
  std::vector<DownloadParam> params_;
  std::vector<std::filesystem::path> destinations_;
  bool had_limiter_ = false;
  std::function<void()> on_sync_;
  std::shared_ptr<std::atomic<int>> starts_ = std::make_shared<std::atomic<int>>(0);
};

inline std::unique_ptr<runtime::Runtime> make_runtime() {
  auto built = runtime::Runtime::create({.workers = 4});
  EXPECT_TRUE(built);
  return std::move(built).value();
}

using olvex::test::eventually;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline PTaskParam download(const std::string& src, const std::string& dest) {
  return PTaskParam::of(DownloadParam::make(src, dest));
}

}  // namespace olvex::tasks::test
