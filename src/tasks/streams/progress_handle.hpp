#pragma once
// PTaskHandle: the live record of one progressive task and what it takes to persist and report
// it. Whoever changes a task does so through its handle, with the handle's write lock held:
// each change rewrites the descriptor file and then sends "task:progress-update", in that
// order, so the file is never behind what the pages were told, but for the amount of a progress
// tick that came less than kProgressSaveGap after the last save (it goes with the next one).
//
// Handles are shared (SharedTaskHandle) between the task map, the task's group, its download
// operation and the commands; TaskHandleCell is the lock around one.
//
// A descriptor that cannot be written, or an event that cannot be sent, is logged and the
// change stands: nothing in the task system could retry it better than the next change does.
// The descriptor file stays open while the task is InProgress (one write and one truncate per
// save) and is closed when the task leaves that state, so only running tasks hold a file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "runtime/clock.hpp"
#include "tasks/streams/resume_signal.hpp"
#include "tasks/task_events.hpp"
#include "tasks/task_host.hpp"
#include "tasks/task_records.hpp"
#include "tasks/descriptor_file.hpp"
#include "utils/path_text.hpp"

namespace olvex::tasks {

inline constexpr runtime::Duration kReportPeriod = std::chrono::seconds(1);
// A progress tick whose descriptor was written less than this long ago leaves the record to the
// handle's next save: the amount on disk only decides where a resume after a crash starts, and
// the partial file's length caps that anyway. A transfer that starts and ends within it (most
// files of a game) then writes its descriptor twice, at its start and at its end, instead of
// once more for its first chunk; after a long wait for a permit the catching-up ticks report
// each chunk but save about once per gap.
inline constexpr runtime::Duration kProgressSaveGap = std::chrono::milliseconds(100);

struct ProgressReporter {
  std::shared_ptr<TaskHost> host;
  runtime::Duration report_period = kReportPeriod;
  std::int64_t reported_total = 0;
  // The current amount at the last report that reached the pages.
  std::int64_t last_reported = 0;
};

// A periodic tick that is polled rather than awaited: the first tick is due at creation, each
// next one a period after the previous one was due, and missed ticks come one per poll.
class Ticker {
 public:
  Ticker() = default;
  Ticker(runtime::Duration period, const runtime::Clock& clock) : period_(period), clock_(&clock), next_(clock.now()) {}
  bool poll();
  // The time of the ticker's clock; none without one.
  std::optional<runtime::TimePoint> now() const;

 private:
  runtime::Duration period_ = kReportPeriod;
  const runtime::Clock* clock_ = nullptr;
  runtime::TimePoint next_{};
};

class PTaskHandle {
 public:
  PTaskHandle() = default;
  PTaskHandle(PDesc desc, ProgressReporter reporter, std::shared_ptr<const std::string> descriptor_folder,
              Ticker ticker)
      : desc(std::move(desc)),
        reporter(std::move(reporter)),
        descriptor_folder(std::move(descriptor_folder)),
        ticker(ticker) {}

  PDesc desc;
  ProgressReporter reporter;
  // The folder of the descriptor as text ending in '/', one string shared by every task of a
  // group; none: the task keeps no descriptor. The file's path is made from it and the task's
  // id when the file is opened (at a task's first save after each close), not held by each of
  // a group's thousands of tasks.
  std::shared_ptr<const std::string> descriptor_folder;
  Ticker ticker;
  // Set while a transfer is parked because the task is stopped.
  std::shared_ptr<ResumeSignal> resume_waiter;
  DescriptorFile descriptor_file;
  // When the descriptor was last written, by the ticker's clock.
  std::optional<runtime::TimePoint> saved_at;

  // Sets InProgress, saves and sends Started with the total. A task that was stopped or
  // cancelled before its transfer got this far keeps that status: it is saved, but no Started
  // is sent, and the answer is false.
  bool mark_started();
  // Waiting or InProgress become Stopped; saves and sends Stopped whatever the status was.
  void mark_stopped();
  // Stopped becomes InProgress; saves and sends Started whatever the status was, then wakes a
  // parked transfer.
  void mark_resumed();
  // Also wakes a parked transfer, so that it sees the cancellation and ends.
  void mark_cancelled();
  void mark_completed();
  void mark_failed(std::string reason);
  // Raises the total (never lowers it) and saves; no event.
  void set_total(std::int64_t total);
  // The same without the save, for a change that the save of the next one carries (a transfer
  // learns its total right before it marks its task started).
  void raise_total(std::int64_t total);
  // Sets the current amount, saves and reports progress.
  void set_current(std::int64_t current);
  // Sends InProgress for `current` against the reported total (no save).
  void report_progress(std::int64_t current);

  // "<folder>/task-<id>.json"; empty when the task keeps no descriptor.
  std::string descriptor_path() const;

  void save();
  // The save of a progress tick: left to the next save when the descriptor was written less
  // than kProgressSaveGap ago.
  void save_progress();
  void emit(PTaskEvent event);
};

// The percent, estimate and speed of one report.
InProgressEvent progress_report(std::int64_t total, std::int64_t current, std::int64_t last_reported,
                                runtime::Duration period);

class TaskHandleCell {
 public:
  explicit TaskHandleCell(PTaskHandle handle) : handle_(std::move(handle)) {}

  // Runs f with the write lock held.
  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(handle_);
  }
  // Runs f with the read lock held.
  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(handle_));
  }

  PTaskStatus status() const {
    return read([](const PTaskHandle& h) { return h.desc.status; });
  }
  // A copy of the record.
  PDesc snapshot() const {
    return read([](const PTaskHandle& h) { return h.desc; });
  }

 private:
  mutable std::shared_mutex mutex_;
  PTaskHandle handle_;
};

using SharedTaskHandle = std::shared_ptr<TaskHandleCell>;

// What building a download handle gives: the parameters the transfer uses (secrets intact),
// the handle (whose record holds a masked copy) and the resolved destination.
struct PDownloadTask {
  DownloadParam param;
  PTaskHandle handle;
  // As text: most destinations are absolute and stand as the record gives them, and whoever
  // works on the file makes the path object then.
  utils::PathText destination;
};

// The destination in the download cache folder: a relative path lands inside it, an absolute
// one stands as given.
utils::PathText resolve_destination(const std::filesystem::path& cache_dir, const utils::PathText& dest);

// The download cache folder of the host's current settings, read once for a whole group:
// destinations resolve against `path`, and `descriptor_folder` (its text ending in '/') is
// shared by the group's handles. Both empty (no descriptor files) when the settings cannot be
// read.
struct DownloadCacheFolder {
  std::filesystem::path path;
  std::shared_ptr<const std::string> descriptor_folder;
};
DownloadCacheFolder download_cache_folder(TaskHost& host);

// A download handle: InProgress, total and current 0, descriptor "task-{id}.json" in the
// download cache folder of the settings read now. Nothing is written and nothing is sent.
PDownloadTask create_download_task_handle(std::shared_ptr<TaskHost> host, std::uint32_t task_id,
                                          std::optional<std::string> task_group, DownloadParam param);
// The same with the download cache folder already read (one read serves a whole group).
PDownloadTask create_download_task_handle(std::shared_ptr<TaskHost> host, const DownloadCacheFolder& cache,
                                          std::uint32_t task_id, std::optional<std::string> task_group,
                                          DownloadParam param);
// An upload (job step) handle: Waiting, with the given total.
SharedTaskHandle create_upload_task_handle(std::shared_ptr<TaskHost> host, std::uint32_t task_id,
                                           std::string task_group, std::string label, std::int64_t total);

}  // namespace olvex::tasks
