/*
 * Gives up an instance's install while holding its job registration from before the first check
 * until the last removal. The install record, read once at the start, supplies the task groups to
 * cancel and must exist for a discard to go ahead. After the repair the instance is looked up
 * again, and its version decides between deleting the whole instance and removing only the
 * leftovers. The repair, the tree removals and the instance deletion run on the blocking pool,
 * with the update lock held just for the repair.
 */
#include "instance/modpack_update/commands/install_discard.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/models/instance_removal.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/client_group_tasks.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/task_control.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/no_follow_tree.hpp"

namespace olvex::instance::modpack_update::commands {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

using Outcome = utils::Result<void, OlvexError>;

OlvexError code(InstanceError error) { return OlvexError(error); }

// Picks the first sleeper available: the caller's, then the one of the task monitor's host, then
// the real one. The monitor is fetched with try_state, so an app without one still gets a sleeper.
runtime::Sleeper& sleeper_of(const shell::AppHandle& app, runtime::Sleeper* given) {
  if (given != nullptr) return *given;
  auto* monitor = app.try_state<tasks::TaskMonitor>();
  if (monitor != nullptr && monitor->host()) return monitor->host()->sleeper();
  return runtime::real_sleeper();
}

// The job registration, after asking a running install of the instance to stop and waiting for
// it to let go.
boost::asio::awaitable<utils::Result<InstanceJobRegistration, OlvexError>> take_registration(
    const fs::path& directory, const std::string& instance_id, runtime::Sleeper& sleeper) {
  JobRegistrationOutcome first = register_instance_job(directory, InstanceJobKind::Exclusive);
  if (auto* held = std::get_if<InstanceJobRegistration>(&first)) co_return std::move(*held);
  // The reason for the first refusal is kept, because it is the answer when there is no install
  // task to stop: the registry's own message if the registry failed, busy otherwise.
  OlvexError kept = std::holds_alternative<JobRegistryFailed>(first)
                        ? OlvexError(std::get<JobRegistryFailed>(first).message)
                        : code(InstanceError::ModpackUpdateBusy);
  // Only a running install task has a cancel cell. If something else holds the folder there is
  // nothing to ask, so the call answers at once instead of polling.
  const std::shared_ptr<InstallCancelCell> cell = install_task_handle(instance_id);
  if (!cell) co_return utils::fail(std::move(kept));
  // The request can be refused, and then the refusal is returned without waiting.
  if (auto asked = request_install_cancel(*cell); !asked) co_return utils::fail(std::move(asked).error());
  // Tries before each pause, so a registration that is already free is taken without delay. With
  // 300 attempts and 100 ms pauses the wait adds up to about 30 seconds. A registry failure inside
  // the loop counts as one more failed attempt and ends as busy.
  for (int attempt = 0; attempt < kDiscardRegisterAttempts; ++attempt) {
    JobRegistrationOutcome again = register_instance_job(directory, InstanceJobKind::Exclusive);
    if (auto* held = std::get_if<InstanceJobRegistration>(&again)) co_return std::move(*held);
    co_await sleeper.sleep(kDiscardRegisterPause);
  }
  co_return utils::fail(code(InstanceError::ModpackUpdateBusy));
}

// Compares the text of the paths only and never looks at the disk: "a/./b" equals "a/b", but a
// link and its target stay different.
bool same_folder(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// One plain entry of a configured game directory's "versions" folder.
bool inside_configured_versions(const shell::AppHandle& app, const fs::path& directory) {
  // Normalising first resolves dots before the name is judged: "versions/pack/.." turns into
  // "versions/", whose file name is empty, and is refused. Otherwise the versions folder itself
  // could pass for an instance.
  const fs::path normal = directory.lexically_normal();
  const fs::path name = normal.filename();
  if (name.empty() || name == "." || name == "..") return false;
  // If the configuration cannot be locked, the folder counts as outside and the discard is
  // refused.
  auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!config) return false;
  for (const launcher_config::GameDirectory& game : (*config)->local_game_directories) {
    // The parent must equal the versions folder, not merely lie below it, so "versions/pack"
    // passes and "versions/pack/mods" does not.
    if (same_folder(normal.parent_path(), fs::path(game.dir) / "versions")) return true;
  }
  return false;
}

// Under the update lock: the game check and the recovery of an interrupted apply. Blocking.
utils::Result<RecoveryOutcome, OlvexError> repair_before_discard(const shell::AppHandle& app,
                                                                 const fs::path& directory,
                                                                 const std::string& instance_id) {
  // Stays held until the function returns, so the running check and the recovery happen under one
  // lock.
  auto lock = lock_instance_for_update(directory);
  if (!lock) return utils::fail(OlvexError(std::move(lock).error()));
  // Has to come before the recovery, which must not work on the files of a game that is running.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) return utils::fail(running.error());
  auto recovered = recover_interrupted_update(directory);
  if (!recovered) return utils::fail(OlvexError(std::move(recovered).error()));
  // The caller uses the outcome to decide whether the instances need a new scan.
  return *recovered;
}

Outcome remove_tree(const fs::path& path) {
  auto listed = utils::list_tree_no_follow(path);
  if (!listed) return utils::fail(OlvexError(listed.error().to_string()));
  // Nothing listed counts as success, so a discard that is run again passes over what an earlier
  // run already removed.
  if (!*listed) return utils::ok;
  if (auto removed = utils::remove_listed_tree(**listed); !removed) return utils::fail(OlvexError(removed.error().to_string()));
  return utils::ok;
}

// The install's leftovers in the update work directory, the record last, so that a discard
// that stops half-way can run again. A work directory that is a link is removed as the link.
// Blocking.
Outcome remove_install_leftovers(const fs::path& directory) {
  const fs::path work = update_folder(directory);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(work, ec);
  if (ec || !fs::exists(status)) return utils::ok;
  // Must be settled before any name is appended: work / "staging" would be resolved through the
  // link and would reach into its target.
  if (fs::is_symlink(status)) return remove_tree(work);
  for (const char* folder : {"staging", "components", "remote"}) {
    if (auto removed = remove_tree(work / folder); !removed) return removed;
  }
  // The loop stops at the first failure, which leaves campus-install.json in place.
  // discard_registered refuses an instance without that record, so removing it earlier would block
  // a second attempt.
  for (const char* file : {"staging-manifest.json", "staging-manifest.json.tmp", "campus-install.json.tmp",
                           "campus-install.json"}) {
    if (auto removed = remove_tree(work / file); !removed) return removed;
  }
  return utils::ok;
}

// Stopped is included, so a task that is halted but not ended is cancelled as well and still
// counts in the later check.
bool unfinished(tasks::PTaskStatus status) {
  using enum tasks::PTaskStatus;
  return status == Waiting || status == Stopped || status == InProgress;
}

bool downloads_into(const tasks::PDesc& desc, const fs::path& directory) {
  const auto* download = desc.payload.download();
  if (download == nullptr) return false;
  const fs::path dest = download->dest().path().lexically_normal();
  const fs::path root = directory.lexically_normal();
  // Compares component by component, not as text: with root "/g/versions/pack",
  // "/g/versions/pack/mods/a.jar" matches, while "/g/versions/pack2/a.jar" differs at the third
  // name. The root itself matches too.
  auto [end, ignored] = std::mismatch(root.begin(), root.end(), dest.begin(), dest.end());
  return end == root.end();
}

bool is_loader_group_of(std::string_view group, const std::string& instance_id) {
  // Cuts the group name at the first '@', or keeps it whole if there is none. The rest is compared
  // in full, so "loader-installer?abc@x" belongs to instance "abc" and not to "ab".
  const std::string_view head = group.substr(0, group.find('@'));
  return head == "loader-installer?" + instance_id || head == "optifine-installer?" + instance_id;
}

// Collects group names from three sources, each name once: the client group in the record, loader
// and optifine installer groups named after this instance, and the groups of tasks that
// find_client_group_tasks attributes to it.
std::vector<std::string> related_groups(const Instance& instance, const CampusInstallRecord& record,
                                        const std::vector<tasks::PDesc>& descs) {
  std::vector<std::string> groups;
  auto add = [&groups](const std::string& name) {
    if (std::find(groups.begin(), groups.end(), name) == groups.end()) groups.push_back(name);
  };
  if (record.client_group) add(*record.client_group);
  for (const tasks::PDesc& desc : descs) {
    if (desc.task_group && is_loader_group_of(*desc.task_group, instance.id)) add(*desc.task_group);
  }
  for (const tasks::PDesc& desc : find_client_group_tasks(instance, descs, record.client_group)) {
    if (desc.task_group) add(*desc.task_group);
  }
  return groups;
}

bool is_modpack_job_group(const std::optional<std::string>& group) {
  return group && (group->starts_with(tasks::kModpackInstallPrefix) || group->starts_with(tasks::kModpackUpdatePrefix));
}

// Used both to choose what to cancel and to check afterwards that nothing is left. A finished task
// never matches; an unfinished one matches by its destination or by its group.
bool works_for_instance(const tasks::PDesc& desc, const fs::path& directory, const std::vector<std::string>& groups) {
  if (!unfinished(desc.status)) return false;
  if (downloads_into(desc, directory)) return true;
  return desc.task_group && std::find(groups.begin(), groups.end(), *desc.task_group) != groups.end();
}

// Stops every download that still works for the instance, then deletes it.
boost::asio::awaitable<Outcome> delete_never_installed(shell::AppHandle app, const Instance& instance,
                                                       const CampusInstallRecord& record) {
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  const std::vector<std::string> groups = related_groups(instance, record, tasks::list_task_descs(monitor));
  // Cancels single tasks first, since a download into the folder may belong to no related group.
  // Tasks of modpack install and update groups are passed over.
  for (const tasks::PDesc& desc : tasks::list_task_descs(monitor)) {
    if (is_modpack_job_group(desc.task_group)) continue;
    if (works_for_instance(desc, instance.version_path, groups)) tasks::cancel_task(monitor, desc.task_id);
  }
  for (const std::string& group : groups) tasks::cancel_task_group(monitor, group);
  // Takes a fresh list, as the descriptions above predate the cancels. A task that is still
  // unfinished could write into the folder during or after the deletion, so the answer is busy
  // before anything is deleted. Modpack job groups are not skipped here.
  for (const tasks::PDesc& desc : tasks::list_task_descs(monitor)) {
    if (works_for_instance(desc, instance.version_path, groups)) co_return utils::fail(code(InstanceError::ModpackUpdateBusy));
  }
  remove_plan_cache(instance.version_path);
  tasks::remove_task_groups(monitor, instance.id, record.group);

  // Captures copies of the app handle, id and path because the lambda runs on another thread; the
  // managed states are looked up there.
  auto job = [app, id = instance.id, directory = instance.version_path]() {
    launcher_config::AppEventSink events(app);
    // The last member is a callback that drops the file index kept for the directory it is given.
    RemovalContext context{app.state<ManagedInstanceMap>(),
                           app.state<launcher_config::ManagedLauncherConfig>(),
                           events,
                           launcher_config::get_launcher_config_path(app),
                           {},
                           [](const fs::path& dir) { forget_file_index(file_index(), dir); }};
    return remove_instance(context, id, directory);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

// Expects the caller to hold the job registration. The directory is a reference into the caller's
// coroutine, which stays alive because it awaits this one.
boost::asio::awaitable<Outcome> discard_registered(shell::AppHandle app, std::string instance_id,
                                                   const fs::path& directory) {
  const std::optional<CampusInstallRecord> record = read_campus_install_record(directory);
  if (!record) co_return utils::fail(code(InstanceError::ModpackUpdateUnsupported));
  // Checked before the repair, the first step that may change files.
  if (!inside_configured_versions(app, directory)) co_return utils::fail(code(InstanceError::ModpackUpdateUnsupported));

  auto repair = [app, directory, instance_id] { return repair_before_discard(app, directory, instance_id); };
  auto repaired = co_await runtime::run_blocking(std::move(repair));
  if (!repaired) co_return utils::fail(std::move(repaired).error());
  // A recovery that did something may have changed what the instance list was built from, so it is
  // refreshed before the lookup below.
  if (*repaired != RecoveryOutcome::Nothing) co_await helpers::refresh_instances(app, false);

  // The instance found before the repair could carry an outdated version, and the version decides
  // whether the whole instance is deleted.
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const Instance instance = std::move(found).value();
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  // The install's client downloads serve nothing once it is given up.
  if (record->client_group) tasks::cancel_task_group(monitor, *record->client_group);
  // An origin with version_id "" leads to deletion. An instance with version_id "3", or without an
  // origin, goes on to lose only the leftovers.
  if (instance.origin && instance.origin->version_id.empty()) {
    co_return co_await delete_never_installed(app, instance, *record);
  }

  auto leftovers = [directory = instance.version_path] { return remove_install_leftovers(directory); };
  auto removed = co_await runtime::run_blocking(std::move(leftovers));
  // On failure the plan cache and the task groups stay as they are, and the discard can be
  // repeated.
  if (!removed) co_return std::move(removed);
  remove_plan_cache(instance.version_path);
  tasks::remove_task_groups(monitor, instance_id, record->group);
  co_return utils::ok;
}

}  // namespace

boost::asio::awaitable<Outcome> discard_campus_modpack_install(shell::AppHandle app, std::string instance_id,
                                                               runtime::Sleeper* sleeper) {
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const fs::path directory = found->version_path;
  auto registration = co_await take_registration(directory, instance_id, sleeper_of(app, sleeper));
  if (!registration) co_return utils::fail(std::move(registration).error());
  // Kept in a local until the awaited discard has finished. Letting go earlier would allow a new
  // install to register in a folder that is being cleared.
  InstanceJobRegistration job = std::move(registration).value();
  co_return co_await discard_registered(std::move(app), std::move(instance_id), directory);
}

void register_install_discard_command(shell::CommandRegistry& commands) {
  // No sleeper is passed, so the command waits with the one sleeper_of finds.
  commands.add("discard_campus_modpack_install", [](shell::CommandContext& ctx, std::string instance_id) {
    return discard_campus_modpack_install(ctx.app, std::move(instance_id));
  });
}

}  // namespace olvex::instance::modpack_update::commands
