/*
 * Prepares and launches a modpack install for one instance, with the install record in the
 * instance's folder as the state both steps share. Registering writes that record in the waiting
 * phase. Starting rewrites it as installing, replaces the earlier run's task group in the monitor
 * and spawns the install task, without waiting for it to finish. Both write only while they hold
 * the folder's exclusive job registration: registering gives it back on return, while starting
 * hands it to the spawned task.
 */
#include "instance/modpack_update/commands/install_commands.hpp"

#include <algorithm>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/optional_choices.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/install_pipeline.hpp"
#include "instance/modpack_update/jobs/instance_label.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "runtime/runtime.hpp"
#include "shell/command_registry.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::instance::modpack_update::commands {

using utils::OlvexError;

namespace {

OlvexError unsupported() { return OlvexError(InstanceError::ModpackUpdateUnsupported); }

// Whether the instance may be installed from its record and link: a campus link, or a recorded
// target, and no version installed yet.
bool register_eligible(const InstanceOrigin& origin, const std::optional<CampusInstallRecord>& record) {
  // Either source is enough, but a version rules out both: a campus link with version_id ""
  // passes, while one with version_id "3" fails even when the record names a target.
  const bool source = origin.platform == OriginPlatform::Campus || (record && record->target);
  return source && origin.version_id.empty();
}

// Looser than register_eligible once a record exists: a campus instance with version_id "3" may
// start if it has a record, and may not without one. For other platforms the record must carry a
// target, and an instance without an origin is refused whatever its record says.
bool start_eligible(const std::optional<InstanceOrigin>& origin, const std::optional<CampusInstallRecord>& record) {
  if (!origin) return false;
  const bool campus = origin->platform == OriginPlatform::Campus;
  if (record) return campus || record->target.has_value();
  return campus && origin->version_id.empty();
}

utils::Result<void, OlvexError> write_selected_optional_files(const std::filesystem::path& directory,
                                                              std::vector<std::string> keys) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first: {"b", "a", "b"}
  // becomes {"a", "b", "b"} and then {"a", "b"}.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto written = apply::write_optional_choices(directory, {}, keys);
  if (!written) return utils::fail(OlvexError(written.error().to_string()));
  return utils::ok;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, OlvexError>> register_campus_modpack_install(
    shell::AppHandle app, std::string instance_id, std::string label,
    std::optional<std::vector<std::string>> optional_selected) {
  auto linked = co_await linked_instance(app, instance_id, false);
  // Two layers to unwrap: the outer result fails when the lookup fails, and a successful lookup
  // can still hold nothing, which is answered as unsupported.
  if (!linked) co_return utils::fail(std::move(linked).error());
  if (!*linked) co_return utils::fail(unsupported());
  const LinkedInstance view = std::move(**linked);
  const std::optional<CampusInstallRecord> earlier = read_campus_install_record(view.directory);
  if (!register_eligible(view.origin, earlier)) co_return utils::fail(unsupported());

  // Held until this coroutine returns, so the record and the optional choices below are both
  // written under it.
  auto job = register_exclusive_instance_job(view.directory);
  if (!job) co_return utils::fail(OlvexError(std::move(job).error()));
  // Starts from a blank record, so progress, group and error of an earlier run are not carried
  // over. The target has to be: without it start_eligible would refuse an instance that is not
  // linked to campus. The client group is kept so that a later discard can still cancel its tasks.
  CampusInstallRecord record;
  record.instance_id = instance_id;
  record.instance_name = view.instance.name;
  record.label = std::move(label);
  record.phase = std::string(kPhaseWaitingClient);
  if (earlier) {
    record.client_group = earlier->client_group;
    record.target = earlier->target;
  }
  if (auto written = write_campus_install_record(view.directory, record); !written) {
    co_return utils::fail(OlvexError(written.error().to_string()));
  }
  // The record is already on disk at this point, so an error from the choices is answered with the
  // instance registered.
  if (optional_selected) {
    if (auto chosen = write_selected_optional_files(view.directory, std::move(*optional_selected)); !chosen) {
      co_return chosen;
    }
  }
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<UpdateGroupAnswer, OlvexError>> start_campus_install_job(
    shell::AppHandle app, std::string instance_id, bool resume, InstallWork work) {
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const Instance instance = std::move(found).value();
  const std::filesystem::path directory = instance.version_path;

  auto job = register_exclusive_instance_job(directory);
  if (!job) co_return utils::fail(OlvexError(std::move(job).error()));
  // Dropped on every early answer, which takes the entry out again.
  auto entry = std::make_shared<InstallTaskRegistration>(instance_id, std::make_shared<InstallCancelCell>());

  // Read only after the registration is held, because register_campus_modpack_install writes the
  // record under the same registration. The content copied into the new record below therefore
  // cannot be replaced by it in between.
  const std::optional<CampusInstallRecord> earlier = read_campus_install_record(directory);
  if (!start_eligible(instance.origin, earlier)) co_return utils::fail(unsupported());
  const std::string label = earlier ? earlier->label : instance_label(instance);

  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  // Created before the record is written because the record stores the group's name. The group is
  // registered with the monitor only after that write has succeeded.
  tasks::ModpackTaskHandles stage_tasks = tasks::create_modpack_task_handles(monitor, instance_id, label, false);
  CampusInstallRecord record;
  record.instance_id = instance_id;
  record.instance_name = instance.name;
  record.label = label;
  record.phase = std::string(kPhaseInstalling);
  record.group = stage_tasks.group;
  // Unlike registering, a start also keeps the earlier progress. The earlier group is not copied,
  // as the new one takes its place.
  if (earlier) {
    record.progress = earlier->progress;
    record.client_group = earlier->client_group;
    record.target = earlier->target;
  }
  if (auto written = write_campus_install_record(directory, record); !written) {
    co_return utils::fail(OlvexError(written.error().to_string()));
  }
  // Removes the earlier run's group before the new one is registered under the same instance id.
  // Without an earlier record no group name is passed.
  tasks::remove_task_groups(monitor, instance_id, earlier ? earlier->group : std::nullopt);
  tasks::register_task_group(monitor, stage_tasks.group, stage_tasks.in_order(), instance_id);
  const std::uint32_t applying_id =
      stage_tasks.applying->read([](const tasks::PTaskHandle& task) { return task.desc.task_id; });

  // The group name and the applying task's id are copied out first, because stage_tasks is moved
  // into the inputs below.
  UpdateGroupAnswer answer{stage_tasks.group};
  std::pair<StartSignalSender, StartSignalReceiver> signal = make_start_signal();
  // Ownership passes to the task here: the job registration and the cancel entry now live as long
  // as its inputs, not this coroutine. If they stayed behind, answering the page would release the
  // instance while the install still runs.
  InstallTaskInputs inputs{app,         directory,       instance_id, std::move(stage_tasks),
                           applying_id, std::move(entry), std::move(*job), resume, std::move(work)};
  runtime::JoinHandle<void> task = app.runtime().spawn(campus_install_task(std::move(inputs), std::move(signal.second)));
  // The task waits for this, so the monitor holds its handle before the task can end.
  tasks::store_task_join_handle(monitor, applying_id, task.abort_handle());
  signal.first.send();
  co_return answer;
}

void register_campus_install_commands(shell::CommandRegistry& commands) {
  commands.add("register_campus_modpack_install",
               [](shell::CommandContext& ctx, std::string instance_id, std::string label,
                  std::optional<std::vector<std::string>> optional_selected) {
                 return register_campus_modpack_install(ctx.app, std::move(instance_id), std::move(label),
                                                        std::move(optional_selected));
               });
  // Install and resume pass the same checks and run the same work; only the resume flag handed to
  // the task differs.
  commands.add("install_campus_modpack", [](shell::CommandContext& ctx, std::string instance_id) {
    return start_campus_install_job(ctx.app, std::move(instance_id), false, &modpack_install_start);
  });
  commands.add("resume_campus_modpack_install", [](shell::CommandContext& ctx, std::string instance_id) {
    return start_campus_install_job(ctx.app, std::move(instance_id), true, &modpack_install_start);
  });
}

}  // namespace olvex::instance::modpack_update::commands
