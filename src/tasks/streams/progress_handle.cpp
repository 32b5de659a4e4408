/*
 * Carries a task's record through its states: the mark functions set the status, write the
 * descriptor and tell the pages, and resume and cancel then fire the signal a parked stream waits
 * on. Byte counts take a second path, where the Ticker says when a report is due and
 * progress_report() works from the last amount delivered. The functions at the end read the cache
 * folder and build new handles. Nothing here locks; a shared handle is reached through
 * TaskHandleCell, which does.
 */
#include "tasks/streams/progress_handle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tasks/descriptor_file.hpp"
#include "tasks/secret_headers.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kLogTarget = "app_lib::tasks::monitor";

// Splits seconds into whole seconds and nanoseconds: 2.5 gives 2 and 500,000,000. Negative,
// infinite and NaN input gives no estimate.
std::optional<EstimatedTime> estimate(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  // As a double this maximum rounds up to 2^64, the first value that does not fit, so the test
  // below must be >= to keep the later cast in range.
  constexpr double kLongest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  if (seconds >= kLongest) return EstimatedTime{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  double whole = std::floor(seconds);
  auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e9));
  // Rounding can fill a whole second: 1.9999999999 leaves a fraction that rounds to 1,000,000,000
  // ns, which is carried to give 2 s and 0 ns.
  if (nanos >= 1'000'000'000) {
    whole += 1;
    nanos -= 1'000'000'000;
  }
  return EstimatedTime{static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(nanos)};
}

}  // namespace

bool Ticker::poll() {
  if (clock_ == nullptr) return false;
  if (clock_->now() < next_) return false;
  // Advances from the due time, not from now. With a 1 s period, a ticker created at 0 s and first
  // polled at 2.5 s answers true three times (due at 0, 1 and 2 s), then false until 3 s.
  next_ += period_;
  return true;
}

std::optional<runtime::TimePoint> Ticker::now() const {
  if (clock_ == nullptr) return std::nullopt;
  return clock_->now();
}

// Example: total 1000, current 400, last reported 200, period 1 s. The percent is 0.4, the speed
// 200 per second, and the 600 left at 200 per period give an estimate of 3 s.
InProgressEvent progress_report(std::int64_t total, std::int64_t current, std::int64_t last_reported,
                                runtime::Duration period) {
  InProgressEvent report;
  report.current = current;
  if (total >= 1) {
    const double share = std::round(static_cast<double>(current) / static_cast<double>(total) * 100.0);
    // The percent is a fraction in steps of 0.01 and may pass 1 when current exceeds total. The
    // upper bound is the largest uint32, which keeps the cast below defined.
    const double clamped = std::clamp(share, 0.0, 4294967295.0);
    report.percent = static_cast<double>(static_cast<std::uint32_t>(clamped)) / 100.0;
  }
  const double seconds = std::chrono::duration<double>(period).count();
  const double delta = static_cast<double>(current) - static_cast<double>(last_reported);
  report.speed = delta / seconds;
  // Without a total still ahead there is nothing to estimate.
  if (last_reported > 0 && delta > 0 && total >= current) {
    // The first report has last_reported 0 and so carries no estimate.
    report.estimated_time = estimate((static_cast<double>(total) - static_cast<double>(current)) / delta * seconds);
  }
  return report;
}

std::string PTaskHandle::descriptor_path() const {
  if (!descriptor_folder) return {};
  std::string path = *descriptor_folder;
  path += descriptor_file_name(desc.task_id);
  return path;
}

void PTaskHandle::save() {
  if (!descriptor_folder) return;
  // An open file is written through its descriptor: the path is needed only to open it.
  auto saved = descriptor_file.save(desc, descriptor_file.is_open() ? std::string() : descriptor_path());
  // The next save after this has to open the file again, by its path.
  if (desc.status != PTaskStatus::InProgress) descriptor_file.close();
  // A failed write clears the time, so the next progress tick tries again without waiting for the
  // gap.
  saved_at = saved ? ticker.now() : std::nullopt;
  if (!saved) {
    OLVEX_LOG_WARN(kLogTarget, "Failed to save task descriptor {}: {}", descriptor_path(),
                   saved.error().to_string());
  }
}

// Without a saved time (nothing written yet, the last write failed, or no clock) the tick saves at
// once.
void PTaskHandle::save_progress() {
  if (saved_at) {
    const auto now = ticker.now();
    if (now && *now - *saved_at < kProgressSaveGap) return;
  }
  save();
}

void PTaskHandle::emit(PTaskEvent event) {
  if (!reporter.host) return;
  auto sent = emit_task_event(*reporter.host, desc.task_id, desc.task_group, std::move(event));
  if (!sent) OLVEX_LOG_WARN(kLogTarget, "Failed to send the progress of task {}: {}", desc.task_id, sent.error());
}

bool PTaskHandle::mark_started() {
  const bool held_back = desc.status == PTaskStatus::Stopped || desc.status == PTaskStatus::Cancelled;
  if (!held_back) desc.status = PTaskStatus::InProgress;
  // Saved even when held back, so that the descriptor shows the stop or cancellation.
  save();
  if (held_back) return false;
  emit(PTaskEvent{StartedEvent{desc.total}});
  return true;
}

void PTaskHandle::mark_stopped() {
  if (is_active(desc.status)) desc.status = PTaskStatus::Stopped;
  save();
  emit(PTaskEvent{StoppedEvent{}});
}

void PTaskHandle::mark_resumed() {
  if (desc.status == PTaskStatus::Stopped) desc.status = PTaskStatus::InProgress;
  save();
  emit(PTaskEvent{StartedEvent{desc.total}});
  // Fired last, when the new status is already set. Moving the pointer out leaves resume_waiter
  // null, so a signal is fired from here only once.
  if (auto waiter = std::move(resume_waiter)) waiter->fire();
}

void PTaskHandle::mark_cancelled() {
  desc.status = PTaskStatus::Cancelled;
  save();
  emit(PTaskEvent{CancelledEvent{}});
  if (auto waiter = std::move(resume_waiter)) waiter->fire();
}

void PTaskHandle::mark_completed() {
  desc.status = PTaskStatus::Completed;
  save();
  emit(PTaskEvent{CompletedEvent{}});
}

void PTaskHandle::mark_failed(std::string reason) {
  desc.status = PTaskStatus::Failed;
  save();
  emit(PTaskEvent{FailedEvent{std::move(reason)}});
}

void PTaskHandle::set_total(std::int64_t total) {
  if (total <= desc.total) return;
  raise_total(total);
  save();
}

// The record's total and the total that percentages are worked out from have to move together.
void PTaskHandle::raise_total(std::int64_t total) {
  if (total <= desc.total) return;
  desc.total = total;
  reporter.reported_total = total;
}

void PTaskHandle::set_current(std::int64_t current) {
  desc.current = current;
  save();
  report_progress(current);
}

void PTaskHandle::report_progress(std::int64_t current) {
  InProgressEvent report =
      progress_report(reporter.reported_total, current, reporter.last_reported, reporter.report_period);
  if (!reporter.host) return;
  auto sent = emit_task_event(*reporter.host, desc.task_id, desc.task_group, PTaskEvent{std::move(report)});
  if (sent) {
    // Moves only when the event was sent, so after a failed send the next report's delta still
    // starts from the last amount the pages received.
    reporter.last_reported = current;
  } else {
    OLVEX_LOG_WARN(kLogTarget, "Failed to send the progress of task {}: {}", desc.task_id, sent.error());
  }
}

utils::PathText resolve_destination(const std::filesystem::path& cache_dir, const utils::PathText& dest) {
  // What `cache_dir / dest` gives for an absolute destination, the text as it stands (a group
  // makes thousands, and a path object would split each into its components).
  if (dest.native().starts_with('/')) return dest;
  // With an empty cache_dir a relative destination stays relative.
  return cache_dir / dest.path();
}

DownloadCacheFolder download_cache_folder(TaskHost& host) {
  auto settings = host.settings();
  if (!settings) {
    OLVEX_LOG_WARN(kLogTarget, "Tasks keep no descriptor: the configuration cannot be read: {}", settings.error());
    return {};
  }
  DownloadCacheFolder cache{std::move(settings->download_cache_dir), nullptr};
  // Leaves descriptor_folder null, which turns save() into a no-op; the call to back() below also
  // needs text that is not empty.
  if (cache.path.empty()) return cache;
  // A descriptor's path as `path / "task-{id}.json"` writes it.
  std::string folder = cache.path.native();
  if (folder.back() != '/') folder += '/';
  cache.descriptor_folder = std::make_shared<const std::string>(std::move(folder));
  return cache;
}

PDownloadTask create_download_task_handle(std::shared_ptr<TaskHost> host, std::uint32_t task_id,
                                          std::optional<std::string> task_group, DownloadParam param) {
  const DownloadCacheFolder cache = download_cache_folder(*host);
  return create_download_task_handle(std::move(host), cache, task_id, std::move(task_group), std::move(param));
}

PDownloadTask create_download_task_handle(std::shared_ptr<TaskHost> host, const DownloadCacheFolder& cache,
                                          std::uint32_t task_id, std::optional<std::string> task_group,
                                          DownloadParam param) {
  // The clock is taken before host is moved into the reporter. The ticker keeps only a pointer to
  // it, so the clock must outlive the handle.
  const Ticker ticker(kReportPeriod, host->clock());
  PDesc desc;
  desc.task_id = task_id;
  desc.task_group = std::move(task_group);
  // Only the record gets the masked copy; param keeps its secrets for the transfer.
  desc.payload = PTaskParam::of(with_secrets_masked(param));
  desc.status = PTaskStatus::InProgress;
  PTaskHandle handle(std::move(desc), ProgressReporter{std::move(host)}, cache.descriptor_folder, ticker);
  // Resolved before param is moved into the result.
  utils::PathText destination = resolve_destination(cache.path, param.dest());
  return PDownloadTask{std::move(param), std::move(handle), std::move(destination)};
}

SharedTaskHandle create_upload_task_handle(std::shared_ptr<TaskHost> host, std::uint32_t task_id,
                                           std::string task_group, std::string label, std::int64_t total) {
  const Ticker ticker(kReportPeriod, host->clock());
  DownloadCacheFolder cache = download_cache_folder(*host);
  PDesc desc;
  desc.task_id = task_id;
  desc.task_group = std::move(task_group);
  desc.total = total;
  desc.payload = PTaskParam::of(UploadParam{std::move(label)});
  desc.status = PTaskStatus::Waiting;
  ProgressReporter reporter{std::move(host)};
  // Set here because set_total() with this same total would return early and leave percentages
  // without a total.
  reporter.reported_total = total;
  return std::make_shared<TaskHandleCell>(
      PTaskHandle(std::move(desc), std::move(reporter), std::move(cache.descriptor_folder), ticker));
}

}  // namespace olvex::tasks
