/*
 * Carries a modpack job's progress to the log, the stored install record, the stage tasks and the
 * main window, and holds the shared outcome of a client group. A progress report passes through
 * these in that order; the record and the tasks are touched only when the job has stage tasks, and
 * the record only for an install. Record writes are thinned out and mostly moved to the blocking
 * pool, with order numbers keeping an older count from replacing a newer one. Two mutexes split
 * that work: one guards what is waiting, the other the writing itself.
 */
#include "instance/modpack_update/campus/campus_install_job.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <limits>
#include <utility>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/task_status.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {
namespace {

std::string_view capitalised_stage_name(ProgressStage stage) noexcept {
  switch (stage) {
    case ProgressStage::WaitingClient: return "WaitingClient";
    case ProgressStage::Preparing: return "Preparing";
    case ProgressStage::Locating: return "Locating";
    case ProgressStage::Fetching: return "Fetching";
    case ProgressStage::Applying: return "Applying";
    case ProgressStage::Finalizing: return "Finalizing";
  }
  return "";
}

json::Value count(std::uint64_t value) { return json::Value(static_cast<std::uint64_t>(value)); }

// Task amounts are signed; a count beyond their range is shown as the largest one.
std::int64_t task_amount(std::uint64_t value) {
  // For example 9223372036854775808 becomes 9223372036854775807, where a plain cast would turn
  // negative.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

void log_stage_start(const ModpackJobContext& context, ProgressStage stage) {
  const auto elapsed = std::chrono::steady_clock::now() - context.job_start;
  // A start time later than now is logged as 0 and not as a negative duration.
  const auto elapsed_ms =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack progress: instance={} stage={} elapsed_ms={}",
                 context.instance_id, capitalised_stage_name(stage), elapsed_ms);
}

// An install's record carries its progress, so that a restarted launcher shows where it stood.
// A missing instance or record is no install in progress: nothing to store and nothing to say.
void store_install_progress(const shell::AppHandle& app, const std::string& instance_id, const JobProgress& progress) {
  auto instance = instance_by_id_in_call(app, instance_id);
  if (!instance) return;
  // Only the progress is replaced; the callback leaves the record's other fields alone.
  auto written = update_campus_install_record(instance->version_path, [&](CampusInstallRecord& record) {
    record.progress = InstallProgress{progress.stage, progress.done, progress.total, progress.bytes_done,
                                      progress.bytes_total};
  });
  if (!written) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot save campus install progress: {}", written.error().to_string());
  }
}

// Later stages call this on every report, so a task already completed is skipped, as is a slot
// without a task.
void complete_unless_done(const tasks::SharedTaskHandle& task) {
  if (!task || task->status() == tasks::PTaskStatus::Completed) return;
  modpack_update::complete_task_stream(task);
}

// Measures in bytes where the other stages use item counts. Total, start and current amount change
// in a single write, so no reader sees one without the others.
void advance_fetching(const tasks::SharedTaskHandle& task, const JobProgress& progress) {
  if (!task) return;
  task->write([&](tasks::PTaskHandle& handle) {
    handle.set_total(task_amount(progress.bytes_total));
    if (handle.desc.status == tasks::PTaskStatus::Waiting) handle.mark_started();
    handle.set_current(task_amount(progress.bytes_done));
  });
}

// A report without a total (and every finalizing report) only starts the task: finalizing
// shares the applying task, whose counts belong to the applying stage.
void advance_stage_task(const tasks::SharedTaskHandle& task, const JobProgress& progress) {
  if (!task) return;
  const bool counts = progress.total > 0 && progress.stage != ProgressStage::Finalizing;
  if (counts) task->write([&](tasks::PTaskHandle& handle) { handle.set_total(task_amount(progress.total)); });
  if (task->status() == tasks::PTaskStatus::Waiting) {
    task->write([](tasks::PTaskHandle& handle) {
      // Checked again inside the write, because another report may have started the task since the
      // status was read.
      if (handle.desc.status == tasks::PTaskStatus::Waiting) handle.mark_started();
    });
  }
  if (counts) task->write([&](tasks::PTaskHandle& handle) { handle.set_current(task_amount(progress.done)); });
}

void advance_stage_tasks(const tasks::ModpackTaskHandles& stages, const JobProgress& progress) {
  // An update has no client to wait for: its waiting-client slot holds the preparing task.
  const auto earlier_client = [&]() -> tasks::SharedTaskHandle {
    return stages.is_update ? nullptr : stages.waiting_client;
  };
  // Each stage first completes the tasks that come before it, so a stage that sent no final report
  // of its own is still closed. The order here is preparing, locating, fetching, waiting for the
  // client, applying.
  switch (progress.stage) {
    case ProgressStage::Preparing:
      advance_stage_task(stages.preparing, progress);
      return;
    case ProgressStage::Locating:
      complete_unless_done(stages.preparing);
      advance_stage_task(stages.locating, progress);
      return;
    case ProgressStage::Fetching:
      complete_unless_done(stages.locating);
      advance_fetching(stages.fetching, progress);
      return;
    case ProgressStage::WaitingClient:
      complete_unless_done(stages.fetching);
      advance_stage_task(stages.waiting_client, progress);
      return;
    case ProgressStage::Applying:
    case ProgressStage::Finalizing:
      complete_unless_done(earlier_client());
      complete_unless_done(stages.fetching);
      advance_stage_task(stages.applying, progress);
      return;
  }
}

}  // namespace

ClientGroupOutcome client_group_state(SharedClientGroup& group) {
  std::lock_guard lock(group.mutex);
  return group.outcome;
}

// The first outcome wins: once the state has left Pending, later calls change nothing. Waiters are
// woken either way, after the mutex is released so that they can take it at once.
void finish_client_group(SharedClientGroup& group, ClientGroupOutcome outcome) {
  {
    std::lock_guard lock(group.mutex);
    if (group.outcome.state == ClientGroupOutcome::State::Pending) group.outcome = std::move(outcome);
  }
  group.wake.notify_all();
}

std::string_view progress_stage_name(ProgressStage stage) noexcept {
  switch (stage) {
    case ProgressStage::WaitingClient: return "waitingClient";
    case ProgressStage::Preparing: return "preparing";
    case ProgressStage::Locating: return "locating";
    case ProgressStage::Fetching: return "fetching";
    case ProgressStage::Applying: return "applying";
    case ProgressStage::Finalizing: return "finalizing";
  }
  return "";
}

bool InstallRecordPace::take(ProgressStage stage, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  return take_locked(stage, now);
}

// The caller holds mutex_. A report is due on a new stage, after enough skipped reports or after
// enough time. With every_reports_ at 10, nine reports following a taken one are skipped and the
// tenth is taken, unless every_ has passed sooner.
bool InstallRecordPace::take_locked(ProgressStage stage, std::chrono::steady_clock::time_point now) {
  const bool due = stage_ != stage || skipped_ + 1 >= every_reports_ || now - stored_at_ >= every_;
  if (!due) {
    ++skipped_;
    return false;
  }
  stage_ = stage;
  skipped_ = 0;
  stored_at_ = now;
  return true;
}

void InstallRecordPace::store(const JobProgress& progress, std::chrono::steady_clock::time_point now, Store store) {
  std::unique_lock lock(mutex_);
  // Read before take_locked, which overwrites stage_.
  const bool starts_stage = stage_ != progress.stage;
  if (!take_locked(progress.stage, now)) return;
  // Numbered under the mutex, so the numbers follow the order in which reports were taken.
  Pending taken{++taken_, progress, std::move(store)};
  runtime::Runtime* rt = runtime::Runtime::current();
  // The first report of a stage is written before this call returns; so is every taken report when
  // no runtime is there to run it later.
  if (starts_stage || rt == nullptr) {
    // What still waits is older than this one.
    pending_.reset();
    // Released before the write, so that other reports are not held up by file work.
    lock.unlock();
    write(taken);
    return;
  }
  pending_ = std::move(taken);
  // One background writer at a time. While it is under way, a newer report just replaces the
  // waiting one, and counts in between are never written.
  if (std::exchange(writing_later_, true)) return;
  lock.unlock();
  auto later = [](std::shared_ptr<InstallRecordPace> pace) -> boost::asio::awaitable<void> {
    auto job = [pace] { pace->write_pending(); };
    auto done = co_await runtime::spawn_blocking(std::move(job));
    // The pool refused the job (it is shutting down): what waits is written here, as a report
    // was before writes went to the pool, so the record is not left at an older count.
    if (!done) pace->write_pending();
  };
  // The shared pointer keeps this object alive until the writer ends, so it must itself be owned
  // by a shared_ptr.
  boost::asio::co_spawn(rt->executor(), later(shared_from_this()), boost::asio::detached);
}

void InstallRecordPace::write_pending() {
  for (;;) {
    std::optional<Pending> next;
    {
      std::lock_guard lock(mutex_);
      if (!pending_) {
        // Cleared under the same lock that found nothing waiting. A report arriving at that moment
        // is either seen by this loop or starts a new writer; cleared later, it could be left
        // waiting.
        writing_later_ = false;
        return;
      }
      next = std::exchange(pending_, std::nullopt);
    }
    write(*next);
  }
}

void InstallRecordPace::write(const Pending& pending) {
  std::lock_guard lock(write_mutex_);
  // If report 5 is picked up by the pool but report 6 starts a stage and is written first, 5 is
  // dropped here because 5 <= 6.
  if (closed_ || pending.order <= written_) return;
  written_ = pending.order;
  pending.store(pending.progress);
}

// Drops what waits, then waits for a write in progress. Once this returns, no store callback is
// running and none will start, even from a writer still scheduled.
void InstallRecordPace::close() {
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
  }
  std::lock_guard lock(write_mutex_);
  closed_ = true;
}

void report_job_progress(const ModpackJobContext& context, const JobProgress& progress) {
  // A stage counts as started whenever nothing is done yet, so repeated reports at zero log again.
  if (progress.done == 0) log_stage_start(context, progress.stage);
  if (context.stage_tasks) {
    if (!context.stage_tasks->is_update) {
      if (!context.record_pace) {
        store_install_progress(context.app, context.instance_id, progress);
      } else {
        // Captures copies, since the write may run after the context is gone.
        auto store = [app = context.app, id = context.instance_id](const JobProgress& taken) {
          store_install_progress(app, id, taken);
        };
        context.record_pace->store(progress, std::chrono::steady_clock::now(), std::move(store));
      }
    }
    advance_stage_tasks(*context.stage_tasks, progress);
  }
  json::Value payload = json::Value::object({
      {"instanceId", json::Value(context.instance_id)},
      {"group", context.stage_tasks ? json::Value(context.stage_tasks->group) : json::Value()},
      {"stage", json::Value(std::string(progress_stage_name(progress.stage)))},
      {"done", count(progress.done)},
      {"total", count(progress.total)},
      {"bytesDone", count(progress.bytes_done)},
      {"bytesTotal", count(progress.bytes_total)},
  });
  context.app.emit_to("main", kModpackProgressEvent, std::move(payload));
}

// The context has no stage tasks yet, so this first report is only logged and sent to the window,
// with a null group; no record or task changes.
ModpackJobContext report_progress_step(shell::AppHandle app, const Instance& instance) {
  ModpackJobContext context{std::move(app), instance.id, std::chrono::steady_clock::now(), nullptr, std::nullopt,
                            std::nullopt, nullptr};
  report_job_progress(context, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});
  return context;
}

}  // namespace olvex::instance::modpack_update
