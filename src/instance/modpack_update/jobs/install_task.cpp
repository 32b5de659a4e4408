/*
 * Carries one install job from its start signal to its closing. campus_install_task waits for the
 * signal, awaits the work through run_install_work, then closes the job as cancelled, failed or
 * completed. Each of these settles the stage tasks before refreshing their group, and gives back
 * the entry before the job registration.
 */
#include "instance/modpack_update/jobs/install_task.hpp"

#include <optional>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "instance/modpack_update/jobs/update_task.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "runtime/runtime.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace {

using InstallResult = utils::Result<std::string, std::string>;

boost::asio::awaitable<InstallResult> run_install_work(const InstallTaskInputs& inputs) {
  // The closure holds copies, so the spawned task does not depend on `inputs`.
  auto body = [work = inputs.work, app = inputs.app, id = inputs.instance_id, stages = inputs.stage_tasks,
               resume = inputs.resume] { return work(app, id, stages, resume); };
  runtime::JoinHandle<InstallResult> task = inputs.app.runtime().spawn(std::move(body));
  auto joined = co_await std::move(task).join();
  // There are two layers of failure: `joined` tells whether the task itself ended normally, the
  // value inside tells how the install went. A task that died gets a fixed message, and its detail
  // goes to the log.
  if (joined) co_return std::move(*joined);
  OLVEX_LOG_WARN(kModpackCommandsLogTarget, "campus install task terminated: {}", runtime::olvex_message(joined.error()));
  co_return utils::fail(std::string(olvex_message(InstanceError::ModpackInstallTaskFailed)));
}

}  // namespace

boost::asio::awaitable<void> campus_install_task(InstallTaskInputs inputs, StartSignalReceiver start) {
  const bool started = co_await start.wait();
  if (!started) {
    // Without the go-ahead no work has run, so the registrations are given back, the stage tasks
    // are left alone and no event is sent.
    inputs.entry.reset();
    inputs.job.unregister_instance_job();
    co_return;
  }
  tasks::TaskMonitor& monitor = inputs.app.state<tasks::TaskMonitor>();
  InstallResult result = co_await run_install_work(inputs);

  std::optional<std::string> error;
  if (!result) {
    error = std::move(result).error();
    // Asked only after a failure, so an install that succeeds despite a late cancel still counts
    // as completed. The cell is reached through `entry` and has to be read before the reset.
    if (is_cancel_requested(*inputs.entry->cell())) {
      OLVEX_LOG_INFO(kModpackCommandsLogTarget, "campus install cancelled: instance={}", inputs.instance_id);
      fail_active_stage_task(inputs.stage_tasks, std::string(olvex_message(InstanceError::ModpackInstallInterrupted)));
      tasks::refresh_task_group(monitor, inputs.stage_tasks.group, inputs.applying_task_id, false);
      inputs.entry.reset();
      inputs.job.unregister_instance_job();
      co_return;
    }
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "campus install failed: {}", *error);
    fail_active_stage_task(inputs.stage_tasks, *error);
    // Failing to save the mark is only logged; the job still closes with the install's own error.
    if (auto marked = mark_campus_install_failed(inputs.directory, *error); !marked) {
      OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot save campus install failure: {}", marked.error().to_string());
    }
    tasks::refresh_task_group(monitor, inputs.stage_tasks.group, inputs.applying_task_id, false);
  } else {
    finish_stage_tasks(inputs.stage_tasks, std::nullopt);
    remove_campus_install_record(inputs.directory);
    tasks::refresh_task_group(monitor, inputs.stage_tasks.group, inputs.applying_task_id, true);
  }
  inputs.entry.reset();
  inputs.job.unregister_instance_job();
  // Sent last, after this task has given up both registrations. An empty error means the install
  // completed.
  emit_install_finished(inputs.app, InstallFinishedEvent{inputs.instance_id, inputs.stage_tasks.group, std::move(error)});
}

}  // namespace olvex::instance::modpack_update
