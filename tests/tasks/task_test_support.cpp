// The fakes of task_test_support.hpp. Their coroutines and virtual functions are compiled here
// once rather than in every test file that includes the header.

#include "tasks/task_test_support.hpp"

#include <fstream>
#include <iterator>

namespace olvex::tasks::test {

// Goes through the text form, so both ways of emitting share the same recording, hook and refusal.
utils::Result<void, std::string> FakeHost::emit_to_main(std::string_view event, json::Value payload) {
  return emit_json_to_main(event, json::to_compact_string(payload));
}

// The event is recorded and the hook called before the name is checked, so a refused event such as
// "a b" still appears in events().
utils::Result<void, std::string> FakeHost::emit_json_to_main(std::string_view event, std::string text) {
  std::function<void(const RecordedEvent&)> hook;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), text});
    // Copied under the lock but called after it is released, so a hook may call events() or
    // lines() without deadlocking on the mutex.
    hook = on_event;
  }
  if (hook) hook(RecordedEvent{std::string(event), text});
  if (refuse_names_with_space && event.find(' ') != std::string_view::npos) {
    return utils::fail("illegal event name: " + std::string(event));
  }
  return utils::ok;
}

utils::Result<TaskSettings, std::string> FakeHost::settings() {
  std::lock_guard lock(mutex_);
  if (settings_unreadable) return utils::fail(std::string("poisoned lock: another task failed inside"));
  return settings_;
}

const runtime::Clock& FakeHost::clock() { return clock_ ? *clock_ : runtime::real_clock(); }

runtime::Sleeper& FakeHost::sleeper() { return sleeper_ ? *sleeper_ : runtime::real_sleeper(); }

std::uint64_t FakeHost::unix_time_ms() { return now_ms; }

std::vector<RecordedEvent> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeHost::lines() const {
  std::vector<std::string> out;
  // events() returns a copy, so the loop holds no lock.
  for (const auto& e : events()) out.push_back(e.name + " " + e.payload);
  return out;
}

std::vector<std::string> FakeHost::lines_of(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (e.name == name) out.push_back(e.payload);
  }
  return out;
}

void FakeHost::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// The edit runs with the mutex held, so it must not call host methods that take the lock, such as
// settings().
void FakeHost::edit_settings(const std::function<void(TaskSettings&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(settings_);
}

// Wakes every waiter even when n is smaller than their number. Each one checks again in next(),
// and those that find no permit left wait on a new signal.
void ScriptedBody::release(int n) {
  std::lock_guard lock(mutex_);
  allowed_ += n;
  for (auto& signal : waiting_) signal->fire();
  waiting_.clear();
}

bool ScriptedBody::waiting() const {
  std::lock_guard lock(mutex_);
  return !waiting_.empty();
}

boost::asio::awaitable<std::optional<ChunkItem>> ScriptedBody::next() {
  for (;;) {
    std::shared_ptr<ResumeSignal> gate;
    {
      std::lock_guard lock(mutex_);
      // The end is tested before the permits, so it needs no release: a gated body of two chunks
      // ends after release(2).
      if (static_cast<std::size_t>(served_.load()) == chunks_.size()) co_return std::nullopt;
      if (!gated_ || allowed_ > 0) {
        if (gated_) --allowed_;
        co_return ChunkItem(chunks_[served_++]);
      }
      gate = std::make_shared<ResumeSignal>();
      // Registered under the same lock as the permit check, so a release cannot fall between the
      // two and miss this waiter. The lock is dropped before the co_await.
      waiting_.push_back(gate);
    }
    co_await gate->wait();
  }
}

boost::asio::awaitable<std::optional<ChunkItem>> BodyStream::next() { return body_->next(); }

namespace {

// Removes the destination when the transfer ends, or is torn down, while its task is
// Cancelled: the part of the transfer contract the monitor relies on.
struct RemoveIfCancelled {
  SharedTaskHandle handle;
  std::filesystem::path destination;
  // Also runs when a suspended coroutine is destroyed. The error_code overload keeps a failed
  // remove from throwing out of the destructor.
  ~RemoveIfCancelled() {
    if (handle->status() == PTaskStatus::Cancelled) {
      std::error_code ignored;
      std::filesystem::remove(destination, ignored);
    }
  }
};

DownloadOperation fake_transfer(SharedTaskHandle handle, std::filesystem::path destination,
                                       TransferScript script, std::shared_ptr<std::atomic<int>> starts) {
  // A task cancelled before its first step ends without counting a start or touching the disk.
  if (handle->status() == PTaskStatus::Cancelled) co_return utils::ok;
  starts->fetch_add(1);
  if (script.first_step) script.first_step();
  // Declared before the file stream, so it is destroyed after it: the file is closed before it is
  // removed.
  RemoveIfCancelled cleanup{handle, destination};
  handle->write([](PTaskHandle& h) {
    // Goes with the truncation below: a rerun writes the file from its beginning, so the count
    // starts again at zero.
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
    // Lets a test read the chunks written so far while the transfer waits at a gate.
    file.flush();
  }
  file.close();
  // Checked before the scripted failure and the completion, so a cancel during the body ends as
  // ok, and the task is neither failed nor marked completed.
  if (handle->status() == PTaskStatus::Cancelled) co_return utils::ok;
  if (script.failure) co_return utils::fail(*script.failure);
  handle->write([](PTaskHandle& h) { h.mark_completed(); });
  co_return utils::ok;
}

}  // namespace

namespace {
DownloadOperation nothing() { co_return utils::ok; }
}  // namespace

// Keeps the parameters and returns an operation that succeeds at once without changing the task's
// status.
PreparedDownload IdleRunner::run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter>) {
  {
    std::lock_guard lock(mutex_);
    params_.push_back(task.param);
  }
  return PreparedDownload{std::make_shared<TaskHandleCell>(std::move(task.handle)), nothing()};
}

std::vector<DownloadParam> IdleRunner::params() const {
  std::lock_guard lock(mutex_);
  return params_;
}

// Makes the operation immediately, so made() rises here, whereas defer_download_task leaves that
// to whoever calls operation().
PreparedDownload FakeRunner::run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) {
  DeferredDownload deferred = defer_download_task(std::move(task), std::move(limiter));
  return PreparedDownload{deferred.handle, deferred.operation()};
}

DeferredDownload FakeRunner::defer_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) {
  auto handle = std::make_shared<TaskHandleCell>(std::move(task.handle));
  TransferScript script;
  {
    std::lock_guard lock(mutex_);
    const std::string src = task.param.src();
    // The script is fixed at this moment; a later script() call for the same src does not reach
    // this task. An unknown src gets the default, one ungated "data" chunk. Copies of a script
    // share one body, so a second run of the same src continues where the first stopped reading.
    if (auto it = scripts_.find(src); it != scripts_.end()) script = it->second;
    params_.push_back(task.param);
    destinations_.push_back(task.destination);
    // Tells only about the latest task.
    had_limiter_ = limiter.has_value();
  }
  // Holds the counters by shared pointer and not the runner itself, so the operation can outlive
  // the runner. Each call makes and counts a new operation.
  auto operation = [handle, destination = task.destination, script = std::move(script), starts = starts_, made = made_] {
    made->fetch_add(1);
    return fake_transfer(handle, destination, script, starts);
  };
  return DeferredDownload{handle, std::move(operation)};
}

void FakeRunner::script(const std::string& src, TransferScript script) {
  std::lock_guard lock(mutex_);
  scripts_[src] = std::move(script);
}

void FakeRunner::on_sync(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_sync_ = std::move(hook);
}

boost::asio::awaitable<utils::Result<void, std::string>> FakeRunner::sync_finished_files() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_sync_;
  }
  // Called without the lock, so the hook may use the runner's own methods.
  if (hook) hook();
  co_return utils::ok;
}

std::vector<DownloadParam> FakeRunner::params() const {
  std::lock_guard lock(mutex_);
  return params_;
}

std::vector<std::filesystem::path> FakeRunner::destinations() const {
  std::lock_guard lock(mutex_);
  return destinations_;
}

bool FakeRunner::had_limiter() const {
  std::lock_guard lock(mutex_);
  return had_limiter_;
}

std::unique_ptr<runtime::Runtime> make_runtime() {
  // With four workers, hooks can run on another thread than the test's, so state they share needs
  // a lock or an atomic.
  auto built = runtime::Runtime::create({.workers = 4});
  EXPECT_TRUE(built);
  return std::move(built).value();
}

// Binary mode keeps the bytes unchanged. A missing file reads as an empty string, so an empty
// result does not prove that the file exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PTaskParam download(const std::string& src, const std::string& dest) {
  return PTaskParam::of(DownloadParam::make(src, dest));
}

}  // namespace olvex::tasks::test
