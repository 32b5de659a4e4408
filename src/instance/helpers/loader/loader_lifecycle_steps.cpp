/*
 * Carries a loader component through its install by way of the status in the instance's
 * configuration file. `prepare_mod_loader_install` runs the installer for a component that is
 * Downloading, `begin_loader_install` later turns the Downloading components into an Installing
 * plan, and `record_loader_install_result` takes that plan back with the outcome of the work.
 * Results are written to the file before the shared instance map is updated, and the map is locked
 * only after the awaited save has ended. `prepare_mod_loader_install` takes the life-cycle lock
 * itself, while the other two rely on their caller for it.
 */
#include "instance/helpers/loader/loader_lifecycle_steps.hpp"

#include "instance/modpack_update/link/instance_lookup.hpp"

#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/version/version_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/task_groups.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::helpers::loader {

using utils::OlvexError;

namespace {

// The pointer leads into `record` itself, so writing through it changes the record. It is null
// only for the OptiFine step on a record without OptiFine.
ModLoaderStatus* status_in(Instance& record, LoaderStep step) {
  if (step == LoaderStep::ModLoader) return &record.mod_loader.status;
  return record.optifine ? &record.optifine->status : nullptr;
}

// The component's judgement for the post-download install.
utils::Result<bool, OlvexError> needs_install(ModLoaderStatus status) {
  // Only Downloading asks for work. Installed is a plain "no", so one finished component does not
  // stop the other, whereas the remaining states are errors that end the whole start.
  switch (status) {
    case ModLoaderStatus::Downloading: return true;
    case ModLoaderStatus::Installed: return false;
    case ModLoaderStatus::Installing: return utils::fail(OlvexError(InstanceError::InstallationDuplicated));
    case ModLoaderStatus::NotDownloaded:
    case ModLoaderStatus::DownloadFailed: break;
  }
  return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
}

// A Stopped group counts as active as well as a Started one, because its libraries may still be
// incomplete. Groups whose names do not split as loader groups, or that belong to another instance
// or kind, are passed over.
bool library_group_active(const shell::AppHandle& app, std::string_view instance_id) {
  for (const tasks::PGroupDesc& group : tasks::list_task_groups(app.state<tasks::TaskMonitor>())) {
    auto name = split_loader_group_name(group.task_group);
    if (!name || name->instance_id != instance_id || !is_loader_library_group(name->kind)) continue;
    if (group.status == tasks::PGroupStatus::Started || group.status == tasks::PGroupStatus::Stopped) return true;
  }
  return false;
}

// Null means that no installer record is registered or that the loader kind has no slot. A pointer
// that is not null can still lead to an empty slot, so the caller tests both.
const LoaderInstaller* installer_for(const shell::AppHandle& app, const Instance& record, LoaderStep step) {
  const auto* installers = app.try_state<LoaderInstallers>();
  if (installers == nullptr) return nullptr;
  if (step == LoaderStep::OptiFine) return &installers->optifine;
  switch (record.mod_loader.loader_type) {
    case ModLoaderType::Forge:
    case ModLoaderType::LegacyForge: return &installers->forge;
    case ModLoaderType::NeoForge: return &installers->neoforge;
    default: return nullptr;
  }
}

// The download phase after its status check: source order, version JSON, installer.
boost::asio::awaitable<utils::Result<void, OlvexError>> run_installer(const shell::AppHandle& app, const Instance& record,
                                                                      LoaderStep step) {
  tasks::net::SourcePriority sources;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(OlvexError(config.error()));
    sources = tasks::net::source_priority_from_config(**config);
  }
  const std::filesystem::path json_path = instance_version_json_path(record);
  auto client = co_await version::load_version_json(json_path);
  if (!client) co_return utils::fail(OlvexError(client.error().to_string()));
  // Kinds other than Forge, LegacyForge and NeoForge have no installer to run and count as
  // success, but only after the version JSON has loaded, so an unreadable JSON fails for them too.
  // With Fabric, for example, the function returns ok here and the status stays Downloading. The
  // OptiFine step never takes this way out, whatever the mod loader is.
  const bool kind_without_installer = step == LoaderStep::ModLoader && record.mod_loader.loader_type != ModLoaderType::Forge &&
                                      record.mod_loader.loader_type != ModLoaderType::LegacyForge &&
                                      record.mod_loader.loader_type != ModLoaderType::NeoForge;
  if (kind_without_installer) co_return utils::ok;
  const LoaderInstaller* installer = installer_for(app, record, step);
  // A loader whose installer is not built in cannot be installed.
  if (installer == nullptr || !*installer) co_return utils::fail(OlvexError(InstanceError::UnsupportedModLoader));
  // The installer gets its own copy of the record, so changes it makes there do not reach the
  // caller's.
  auto installed = co_await (*installer)(app, record, std::move(sources), std::move(*client));
  if (!installed) co_return utils::fail(OlvexError(std::move(installed).error()));
  co_return utils::ok;
}

}  // namespace

LoaderStep component_step(std::string_view component) noexcept {
  return component == "optifine" ? LoaderStep::OptiFine : LoaderStep::ModLoader;
}

// The instance is taken by value so that it lives in the coroutine frame during the save. Nothing
// is returned, which lets the caller report the installer's error even when this save fails.
boost::asio::awaitable<void> mark_loader_download_failed(Instance instance, LoaderStep step) {
  InstanceChange failed = [step](Instance& record) {
    // The record handed in can differ from the caller's copy, so OptiFine may have disappeared
    // since; then there is no status to set and only a warning is logged.
    if (ModLoaderStatus* status = status_in(record, step)) {
      *status = ModLoaderStatus::DownloadFailed;
    } else {
      OLVEX_LOG_WARN(kLifecycleLogTarget, "OptiFine entry is gone from {}", record.version_path.string());
    }
  };
  auto saved = co_await modify_instance_config(std::move(instance), std::move(failed));
  if (!saved) OLVEX_LOG_WARN(kCommandsLogTarget, "Could not save the failed download state: {}", saved.error().to_string());
}

boost::asio::awaitable<utils::Result<bool, OlvexError>> prepare_mod_loader_install(shell::AppHandle app,
                                                                                  std::string instance_id,
                                                                                  std::string component) {
  // Held until the function returns, the installer's run and the marking of a failure included, so
  // no other holder of this lock can change the loader state in between.
  auto guard = co_await LOADER_LIFECYCLE_LOCK.lock();
  auto found = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  Instance record = std::move(*found);
  const LoaderStep step = component_step(component);
  ModLoaderStatus* status = status_in(record, step);
  if (status == nullptr) co_return utils::fail(OlvexError(InstanceError::ClientJsonParseError));
  // Judged on the record found by id. Any other status answers false and leaves file and map
  // alone, so a repeated call for an installed component does no harm to its state.
  if (*status != ModLoaderStatus::Downloading) co_return false;

  auto ran = co_await run_installer(app, record, step);
  // Success leaves the status at Downloading; `begin_loader_install` looks for exactly that value
  // later.
  if (ran) co_return true;

  co_await mark_loader_download_failed(record, step);
  auto instances = app.state<ManagedInstanceMap>().lock();
  if (!instances) co_return utils::fail(OlvexError(instances.error()));
  // The entry is looked up again because the installer and the save were awaited in between and
  // `record` is only a copy. If the instance has left the map, there is nothing to mark and the
  // installer's error is still returned.
  auto entry = (*instances)->find(instance_id);
  if (entry != (*instances)->end()) {
    if (ModLoaderStatus* in_map = status_in(entry->second, step)) *in_map = ModLoaderStatus::DownloadFailed;
  }
  co_return utils::fail(std::move(ran).error());
}

boost::asio::awaitable<utils::Result<InstallStart, OlvexError>> begin_loader_install(shell::AppHandle app,
                                                                                    std::string instance_id) {
  auto found = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  // Copied before `found` is moved into the read, since the save further down needs the instance
  // once more.
  const Instance known = *found;
  auto read = co_await load_instance_config(std::move(*found));
  if (!read) co_return utils::fail(OlvexError(read.error().to_string()));
  InstallStart start;
  // Tested before the statuses, so a call that comes while libraries are still downloading gets
  // NotReady and changes nothing, and the caller can try again later.
  if (library_group_active(app, instance_id)) {
    start.kind = InstallStart::Kind::NotReady;
    co_return start;
  }
  InstallPlan plan;
  plan.record = std::move(*read);
  // Both components are judged before anything is saved. With the mod loader Downloading and
  // OptiFine Installing, for example, the call fails as a duplicate and the mod loader stays
  // Downloading on disk.
  auto loader = needs_install(plan.record.mod_loader.status);
  if (!loader) co_return utils::fail(std::move(loader).error());
  plan.mod_loader = *loader;
  if (plan.record.optifine) {
    auto optifine = needs_install(plan.record.optifine->status);
    if (!optifine) co_return utils::fail(std::move(optifine).error());
    plan.optifine = *optifine;
  }
  // `start` still has its default kind, NothingToInstall. This is reached when the mod loader is
  // Installed and OptiFine is Installed or absent; with the mod loader Installed and OptiFine
  // Downloading, the plan holds OptiFine alone.
  if (!plan.mod_loader && !plan.optifine) co_return start;
  InstanceChange installing = [mod_loader = plan.mod_loader, optifine = plan.optifine](Instance& record) {
    if (mod_loader) record.mod_loader.status = ModLoaderStatus::Installing;
    if (optifine && record.optifine) record.optifine->status = ModLoaderStatus::Installing;
  };
  auto saved = co_await modify_instance_config(known, std::move(installing));
  if (!saved) co_return utils::fail(OlvexError(saved.error().to_string()));
  // The plan carries the record as the save returned it, so the work that follows sees the
  // Installing statuses.
  plan.record = std::move(*saved);
  start.kind = InstallStart::Kind::Plan;
  start.plan = std::move(plan);
  co_return start;
}

boost::asio::awaitable<utils::Result<bool, OlvexError>> record_loader_install_result(
    shell::AppHandle app, Instance instance, InstallPlan plan, utils::Result<void, OlvexError> work) {
  const ModLoaderStatus outcome = work ? ModLoaderStatus::Installed : ModLoaderStatus::DownloadFailed;
  bool file_read = false;
  // Captures by reference are sound here because the save is awaited within this same frame.
  // `file_read` tells whether the change was ever applied, which separates a failed read from a
  // failed write. Components outside the plan keep their status.
  InstanceChange settle = [&file_read, &plan, outcome](Instance& record) {
    file_read = true;
    if (plan.mod_loader) record.mod_loader.status = outcome;
    if (plan.optifine) {
      if (record.optifine) {
        record.optifine->status = outcome;
      } else {
        OLVEX_LOG_WARN(kLifecycleLogTarget, "OptiFine entry is gone from {}", record.version_path.string());
      }
    }
  };
  // `settle` is passed without a move because it may be needed again for the map entry.
  auto saved = co_await modify_instance_config(instance, settle);
  // The change never ran, so there was no record to settle and the map is left as it is. The
  // answer then depends on the work alone: its error if it failed, otherwise true.
  if (!saved && !file_read) {
    OLVEX_LOG_WARN(kLifecycleLogTarget, "Not saving the loader install result of {}: {}",
                   instance.version_path.string(), saved.error().to_string());
    if (!work) co_return utils::fail(std::move(work).error());
    co_return true;
  }
  std::optional<OlvexError> answer;
  // The work's error is taken first, and a failed save fills the answer only when the work itself
  // succeeded.
  if (!work) answer = std::move(work).error();
  if (!saved && !answer) answer = OlvexError(saved.error().to_string());
  {
    auto instances = app.state<ManagedInstanceMap>().lock();
    if (!instances) {
      answer = OlvexError(instances.error());
    } else if (auto entry = (*instances)->find(instance.id); entry != (*instances)->end()) {
      if (saved) {
        // Only the two loader components are copied, so other fields of the map entry keep the
        // values they have there.
        entry->second.mod_loader = saved->mod_loader;
        entry->second.optifine = saved->optifine;
      } else {
        // Not saved: the map still learns how the work ended.
        settle(entry->second);
      }
    } else {
      answer = OlvexError(InstanceError::InstanceNotFoundById);
    }
  }
  if (answer) co_return utils::fail(std::move(*answer));
  co_return true;
}

}  // namespace olvex::instance::helpers::loader
