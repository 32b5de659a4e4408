#include "instance/modpack_update/campus_install_job.hpp"

#include <unordered_map>

#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {
namespace {

struct TaskRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<InstallTaskHandle>> tasks;
};
TaskRegistry& registry() {
  // Never destroyed: a registration released while the process ends must still find it.
  static TaskRegistry& tasks = *new TaskRegistry();
  return tasks;
}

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
    if (group.outcome.state == ClientGroupOutcome::State::Pending) group.outcome = std::move(outcome);
  }
  group.wake.notify_all();
}

bool is_cancel_requested(InstallTaskHandle& task) {
  std::lock_guard lock(task.mutex);
  return task.cancel_requested;
}

void request_install_cancel(InstallTaskHandle& task) {
  {
    std::lock_guard lock(task.mutex);
    task.cancel_requested = true;
  }
  task.wake.notify_all();
}

std::shared_ptr<InstallTaskHandle> install_task_handle(std::string_view instance_id) {
  TaskRegistry& tasks = registry();
  std::lock_guard lock(tasks.mutex);
  auto found = tasks.tasks.find(std::string(instance_id));
  return found == tasks.tasks.end() ? nullptr : found->second;
}

InstallTaskRegistration::InstallTaskRegistration(std::string instance_id, std::shared_ptr<InstallTaskHandle> task)
    : instance_id_(std::move(instance_id)), task_(std::move(task)) {
  TaskRegistry& tasks = registry();
  std::lock_guard lock(tasks.mutex);
  tasks.tasks.insert_or_assign(instance_id_, task_);
}

InstallTaskRegistration::~InstallTaskRegistration() {
  TaskRegistry& tasks = registry();
  std::lock_guard lock(tasks.mutex);
  // A later registration for the instance stays.
  auto found = tasks.tasks.find(instance_id_);
  if (found != tasks.tasks.end() && found->second == task_) tasks.tasks.erase(found);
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

void report_job_progress(const CampusInstallContext& context, const JobProgress& progress) {
  if (progress.done == 0) {
    const auto elapsed = std::chrono::steady_clock::now() - context.job_start;
    const auto elapsed_ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack progress: instance={} stage={} elapsed_ms={}",
                   context.instance_id, capitalised_stage_name(progress.stage), elapsed_ms);
  }
  json::Value payload = json::Value::object({
      {"instanceId", json::Value(context.instance_id)},
      {"group", context.task_group ? json::Value(*context.task_group) : json::Value()},
      {"stage", json::Value(std::string(progress_stage_name(progress.stage)))},
      {"done", count(progress.done)},
      {"total", count(progress.total)},
      {"bytesDone", count(progress.bytes_done)},
      {"bytesTotal", count(progress.bytes_total)},
  });
  context.app.emit_to("main", kModpackProgressEvent, std::move(payload));
}

}  // namespace olvex::instance::modpack_update
