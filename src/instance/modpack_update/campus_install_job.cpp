/*
 * Publishes a modpack job's progress as a log line and a window event, and guards the outcome of
 * the client group that installs share. report_progress_step builds a job's context and sends its
 * first report through report_job_progress, the same path later reports take.
 */
#include "instance/modpack_update/campus_install_job.hpp"

#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The log's spelling of a stage; progress_stage_name gives the event's, which differs in its first
// letter ("WaitingClient" against "waitingClient").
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

}  // namespace

ClientGroupOutcome client_group_state(SharedClientGroup& group) {
  std::lock_guard lock(group.mutex);
  return group.outcome;
}

void finish_client_group(SharedClientGroup& group, ClientGroupOutcome outcome) {
  {
    std::lock_guard lock(group.mutex);
    // The first outcome stays: after Ready, a later Failed is dropped, although the waiters are
    // still woken once more.
    if (group.outcome.state == ClientGroupOutcome::State::Pending) group.outcome = std::move(outcome);
  }
  // Outside the lock, since a woken waiter may call client_group_state, which takes the same
  // mutex.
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

void report_job_progress(const ModpackJobContext& context, const JobProgress& progress) {
  // A done of 0 is what marks the start of a stage, so a stage that reports 0 twice is logged
  // twice.
  if (progress.done == 0) {
    const auto elapsed = std::chrono::steady_clock::now() - context.job_start;
    const auto elapsed_ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack progress: instance={} stage={} elapsed_ms={}",
                   context.instance_id, capitalised_stage_name(progress.stage), elapsed_ms);
  }
  // Without stage tasks `group` is sent as an empty JSON value, so the key itself is present in
  // every event.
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

ModpackJobContext report_progress_step(shell::AppHandle app, const Instance& instance) {
  // The values are matched to the fields by position: no client group, no pack loader, no stage
  // tasks. The last field, `record_pace`, is not listed and so starts as null.
  ModpackJobContext context{std::move(app), instance.id, std::chrono::steady_clock::now(), nullptr, std::nullopt,
                            std::nullopt};
  report_job_progress(context, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});
  return context;
}

}  // namespace olvex::instance::modpack_update
