/*
 * Starts a confirmed update and hands it to a background task. The coroutine resolves the
 * instance, claims its job, and refuses if an install record exists or the game runs, before any
 * task is created. The job then moves into the task's inputs, so a refusal drops it on return
 * while a started update keeps holding it. A start signal keeps the spawned task waiting until its
 * abort handle is stored, and the group's name is returned right after.
 */
#include "instance/modpack_update/commands/apply_command.hpp"

#include <filesystem>
#include <map>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/commands/prepare_command.hpp"
#include "instance/modpack_update/jobs/instance_label.hpp"
#include "runtime/runtime.hpp"
#include "shell/command_registry.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {
OLVEX_COMMAND_ARG_TYPE(ConflictResolution, "ConflictResolution")
}

namespace olvex::instance::modpack_update::commands {

OLVEX_RECORD_DEFINE(UpdateGroupAnswer, "UpdateGroupAnswer", Lenient,
                    field("group", &UpdateGroupAnswer::group, Required));

using utils::OlvexError;

boost::asio::awaitable<utils::Result<UpdateGroupAnswer, OlvexError>> apply_modpack_update(
    shell::AppHandle app, std::string instance_id, std::string plan_hash, ResolutionMap choices,
    std::optional<std::vector<std::string>> optional_choice, ApplyWork work) {
  // instance_id is copied, not moved, because the lookup, the game check and the task creation
  // below still read it.
  ApplyRequest request{instance_id, std::move(plan_hash), std::move(choices),
                       normalized_optional_choice(std::move(optional_choice))};

  auto linked = co_await linked_instance(app, instance_id, true);
  if (!linked) co_return utils::fail(std::move(linked).error());
  if (!*linked) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  LinkedInstance view = std::move(**linked);

  // Claimed ahead of the two checks below, so that no other job can take the instance between them
  // and the start of the task.
  auto job = register_exclusive_instance_job(view.directory);
  if (!job) co_return utils::fail(OlvexError(std::move(job).error()));
  if (read_campus_install_record(view.directory)) {
    co_return utils::fail(OlvexError(InstanceError::ModpackInstallInterrupted));
  }
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return utils::fail(std::move(running).error());
  }

  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  tasks::ModpackTaskHandles stage_tasks =
      tasks::create_modpack_task_handles(monitor, instance_id, instance_label(view.instance), true);
  tasks::register_task_group(monitor, stage_tasks.group, stage_tasks.in_order(), instance_id);
  // Read now because stage_tasks is moved into the inputs below, while the id is still needed to
  // store the abort handle.
  const std::uint32_t applying_id =
      stage_tasks.applying->read([](const tasks::PTaskHandle& task) { return task.desc.task_id; });

  // Copies the group name before stage_tasks is moved away.
  UpdateGroupAnswer answer{stage_tasks.group};
  std::pair<StartSignalSender, StartSignalReceiver> signal = make_start_signal();
  // From here the task owns the job; view, request and stage_tasks are moved from and must not be
  // read again.
  UpdateTaskInputs inputs{app,         std::move(view), std::move(request), std::move(stage_tasks),
                          applying_id, std::move(*job), std::move(work)};
  runtime::JoinHandle<void> task =
      app.runtime().spawn(modpack_update_task(std::move(inputs), std::move(signal.second)));
  // The task waits for this, so the monitor holds its handle before the task can end.
  tasks::store_task_join_handle(monitor, applying_id, task.abort_handle());
  signal.first.send();
  co_return answer;
}

void register_apply_command(shell::CommandRegistry& commands) {
  commands.add("apply_modpack_update",
               [](shell::CommandContext& ctx, std::string instance_id, std::string plan_hash,
                  std::map<std::string, ConflictResolution> choices,
                  std::optional<std::vector<std::string>> optional_choice) {
                 // The last argument is the work the task runs; the checks and task set-up above
                 // do not depend on which work is given.
                 return apply_modpack_update(ctx.app, std::move(instance_id), std::move(plan_hash),
                                             std::move(choices), std::move(optional_choice),
                                             &modpack_update_apply_check);
               });
}

}  // namespace olvex::instance::modpack_update::commands
