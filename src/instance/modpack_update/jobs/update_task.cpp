/*
 * Runs an accepted update from the start signal to the closing event. The apply work goes through
 * run_apply_work, which turns the end of its runtime task into a plain result; a failed result
 * leads to repair_after_failure and an instance refresh, and both paths then share one closing
 * sequence. The UpdateFinishedEvent is filled along the way, and its error field decides how the
 * stage tasks and the group are closed.
 */
#include "instance/modpack_update/jobs/update_task.hpp"

#include <filesystem>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "instance/modpack_update/jobs/instance_label.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/task_host.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(UpdateFinishedEvent, "UpdateFinishedEvent", Lenient,
                    field("instanceId", &UpdateFinishedEvent::instance_id, Required),
                    field("instanceName", &UpdateFinishedEvent::instance_name, Required),
                    field("group", &UpdateFinishedEvent::group, Required),
                    field("planHash", &UpdateFinishedEvent::plan_hash, Required),
                    field("outcome", &UpdateFinishedEvent::outcome, Optional),
                    field("error", &UpdateFinishedEvent::error, Optional));

OLVEX_RECORD_DEFINE(InstallFinishedEvent, "InstallFinishedEvent", Lenient,
                    field("instanceId", &InstallFinishedEvent::instance_id, Required),
                    field("group", &InstallFinishedEvent::group, Required),
                    field("error", &InstallFinishedEvent::error, Optional));

namespace {

using ApplyResult = utils::Result<UpdateOutcome, std::string>;

// Brings the instance back to a consistent state after failed apply work; the error that
// stopped the repair, if one did.
boost::asio::awaitable<std::optional<std::string>> repair_after_failure(shell::AppHandle app,
                                                                       std::filesystem::path directory,
                                                                       std::string instance_id) {
  // Held in this frame until the return, so the running check and the recovery both happen under
  // the update lock.
  auto lock = lock_instance_for_update(directory);
  if (!lock) co_return std::move(lock).error();
  // A running game stops the repair before any recovery is tried, and its message becomes the
  // answer.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return std::move(running).error().message;
  }
  auto job = [directory] { return recover_interrupted_update(directory); };
  auto recovered = co_await runtime::run_blocking(std::move(job));
  if (!recovered) co_return std::move(recovered).error();
  co_return std::nullopt;
}

// The apply work's result, a crash or a cancellation turned into the task-failed code.
boost::asio::awaitable<ApplyResult> run_apply_work(shell::AppHandle app, ApplyWork work, ApplyRequest request,
                                                   tasks::ModpackTaskHandles stage_tasks) {
  // The body owns its copies, because the spawned task runs apart from this frame.
  auto body = [work = std::move(work), app, request = std::move(request), stage_tasks = std::move(stage_tasks)] {
    return work(app, request, stage_tasks);
  };
  runtime::JoinHandle<ApplyResult> task = app.runtime().spawn(std::move(body));
  // Two layers of result: the join fails when the task itself ended abnormally, while the
  // ApplyResult inside carries an ordinary apply failure and is passed on unchanged.
  auto joined = co_await std::move(task).join();
  if (joined) co_return std::move(*joined);
  OLVEX_LOG_WARN(kModpackCommandsLogTarget, "modpack update task terminated: {}", runtime::olvex_message(joined.error()));
  co_return utils::fail(std::string(olvex_message(InstanceError::ModpackUpdateTaskFailed)));
}

}  // namespace

void emit_update_finished(const shell::AppHandle& app, const UpdateFinishedEvent& event) {
  auto payload = codec::encode_value(event);
  if (!payload) return;
  app.emit_to(tasks::kMainWindowLabel, kUpdateFinishedEvent, std::move(*payload));
}

void emit_install_finished(const shell::AppHandle& app, const InstallFinishedEvent& event) {
  auto payload = codec::encode_value(event);
  if (!payload) return;
  app.emit_to(tasks::kMainWindowLabel, kInstallFinishedEvent, std::move(payload).value());
}

boost::asio::awaitable<void> modpack_update_task(UpdateTaskInputs inputs, StartSignalReceiver start) {
  const bool started = co_await start.wait();
  if (!started) {
    inputs.job.unregister_instance_job();
    co_return;
  }
  const std::filesystem::path directory = inputs.linked.directory;
  const std::string instance_id = inputs.request.instance_id;
  UpdateFinishedEvent finished{instance_id, instance_label(inputs.linked.instance), inputs.stage_tasks.group,
                               inputs.request.plan_hash, std::nullopt, std::nullopt};

  // The work is moved away, but the request and the stage tasks are copied: the closing steps
  // below still need the stage tasks and their group.
  ApplyResult result =
      co_await run_apply_work(inputs.app, std::move(inputs.work), inputs.request, inputs.stage_tasks);
  if (result) {
    finished.outcome = std::move(*result);
  } else {
    std::string message = std::move(result).error();
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "modpack update failed: {}", message);
    std::optional<std::string> repair = co_await repair_after_failure(inputs.app, directory, instance_id);
    if (repair) {
      OLVEX_LOG_WARN(kModpackCommandsLogTarget, "modpack update recovery failed: {}", *repair);
      // The repair's error replaces the apply error in the event; the apply error then stands only
      // in the log.
      message = std::move(*repair);
    }
    // Done after each failed apply, whether or not the repair worked, and before the pages hear of
    // the end.
    co_await helpers::refresh_instances(inputs.app, false);
    finished.error = std::move(message);
  }

  remove_plan_cache(directory);
  // After a success finished.error is still none, and that is what tells this call and the group
  // refresh below that nothing failed.
  finish_stage_tasks(inputs.stage_tasks, finished.error);
  tasks::refresh_task_group(inputs.app.state<tasks::TaskMonitor>(), inputs.stage_tasks.group,
                            inputs.applying_task_id, !finished.error.has_value());
  // The slot is released before the event goes out, so a page that reacts by starting another job
  // does not find this registration in the way.
  inputs.job.unregister_instance_job();
  emit_update_finished(inputs.app, finished);
}

}  // namespace olvex::instance::modpack_update
