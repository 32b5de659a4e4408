/*
 * Changes the mod loader of an existing instance: it finds the instance, rebuilds its version
 * JSON, runs the loader install on that, saves the new loader in the instance's config and
 * schedules the collected downloads as one group. For the Forge family the version is first
 * matched against a listing to learn its branch. The steps run strictly in sequence and the first
 * failure ends the call, so the checks that can refuse the change come before the install. The
 * closing flag tells the host whether a further install is pending.
 */
#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"

#include "instance/helpers/loader/loader_change.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_lifecycle_steps.hpp"
#include "instance/helpers/loader/loader_setup.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/version/version_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/task_scheduling.hpp"

namespace olvex::instance::helpers::loader_lifecycle {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

// These kinds have their version looked up for a branch before installing; for the others the
// branch stays empty and no listing is requested.
bool installs_in_steps(ModLoaderType kind) noexcept {
  return kind == ModLoaderType::Forge || kind == ModLoaderType::LegacyForge || kind == ModLoaderType::NeoForge;
}

}  // namespace

// Returns the given loader with its branch filled in from the first listed entry whose version
// text is exactly equal; type, status and version stay as passed. A version that is not listed is
// an error, not a loader without a branch.
boost::asio::awaitable<utils::Result<ModLoader, OlvexError>> resolve_modpack_loader(std::string game_version,
                                                                                   ModLoader loader,
                                                                                   shell::AppHandle app) {
  const auto* lookup = app.try_state<LoaderVersionLookup>();
  // The lookup is optional app state, so both a missing object and an unset function are tested
  // before the call.
  if (lookup == nullptr || !lookup->list) co_return utils::fail(OlvexError(std::string(tasks::net::kNoDownloadApi)));
  auto listing = lookup->list(app, std::move(game_version), loader.loader_type);
  auto listed = co_await std::move(listing);
  if (!listed) co_return utils::fail(std::move(listed).error());
  for (const loader::ModLoaderResourceInfo& entry : *listed) {
    if (entry.version == loader.version) {
      loader.branch = entry.branch;
      co_return std::move(loader);
    }
  }
  co_return utils::fail(OlvexError(InstanceError::ModLoaderVersionParseError));
}

// host is held by reference and used again after the last suspension, so it must outlive the
// coroutine; kind and version are the coroutine's own copies.
boost::asio::awaitable<utils::Result<void, OlvexError>> install_mod_loader_into_instance(LoaderInstallHost& host,
                                                                                        ModLoaderType kind,
                                                                                        std::string version) {
  const shell::AppHandle app = host.app();
  const std::string instance_id = host.instance_id();
  auto looking = modpack_update::instance_by_id(app, instance_id);
  auto found = co_await std::move(looking);
  if (!found) co_return utils::fail(std::move(found).error());

  std::optional<std::string> branch;
  if (installs_in_steps(kind)) {
    auto resolving = resolve_modpack_loader(found->version, ModLoader{ModLoaderStatus::NotDownloaded, kind, version, {}}, app);
    auto resolved = co_await std::move(resolving);
    if (!resolved) co_return utils::fail(std::move(resolved).error());
    branch = std::move(resolved->branch);
  }

  // The map's entry again: the lookup may have found the instance by a rescan only.
  auto mapped = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!mapped) co_return utils::fail(std::move(mapped).error());
  Instance record = std::move(*mapped);

  tasks::net::SourcePriority sources;
  {
    // The inner block releases the config lock once the sources are copied out, so it is not held
    // across the awaits below.
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(OlvexError(config.error()));
    sources = tasks::net::source_priority_from_config(**config);
  }
  const fs::path json_path = loader::instance_version_json_path(record);
  auto loading = version::load_version_json(json_path);
  auto current = co_await std::move(loading);
  if (!current) co_return utils::fail(OlvexError(current.error().to_string()));
  // record still carries the old loader here, as its mod_loader is replaced further down; the
  // rebuild therefore sees the state that matches the JSON just loaded. No result means the change
  // is refused before anything is installed.
  std::optional<version::McClientInfo> rebuilt = loader::rebuilt_version_json(*current, record);
  if (!rebuilt) co_return utils::fail(OlvexError(InstanceError::NotSupportChangeModLoader));

  const InstanceSubdirType kinds[] = {InstanceSubdirType::Libraries, InstanceSubdirType::Mods};
  auto dirs = get_instance_subdir_paths(app, record, kinds);
  // The result is indexed by position, libraries at 0 and mods at 1 as in kinds, so the count is
  // checked first.
  if (!dirs || dirs->size() != 2) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));

  // This changes the local copy alone; the stored instance gets the loader through
  // modify_instance_config after the install has succeeded.
  record.mod_loader = ModLoader{loader::initial_loader_status(kind), kind, version, branch};
  std::vector<tasks::PTaskParam> downloads;
  // The install writes the version JSON as its last step.
  loader::LoaderSetUp setup{sources, record.version, record.mod_loader, (*dirs)[0], (*dirs)[1], false, json_path};
  auto installing = loader::install_mod_loader(app, std::move(setup), *rebuilt, downloads);
  auto installed = co_await std::move(installing);
  if (!installed) co_return utils::fail(std::move(installed).error());
  // Captures the loader by value and touches one field, so other settings of the stored instance
  // are kept.
  InstanceChange new_loader = [loader = record.mod_loader](Instance& stored) { stored.mod_loader = loader; };
  auto saving = modify_instance_config(record, std::move(new_loader), UnreadConfig::UseKnown);
  auto saved = co_await std::move(saving);
  if (!saved) co_return utils::fail(OlvexError(InstanceError::FileCreationFailed));

  // The group name carries kind and version after the "?", separated by a space, so that changes
  // to different loaders or versions get different names.
  const std::string group = std::string(loader::kChangeModLoaderGroup) + "?" + std::string(mod_loader_type_fmt(kind)) +
                            " " + version;
  auto scheduling =
      tasks::schedule_progressive_task_group_fn(app.state<tasks::TaskMonitor>(), group, std::move(downloads), true);
  auto scheduled = co_await std::move(scheduling);
  if (!scheduled) co_return utils::fail(OlvexError(std::move(scheduled).error()));
  // Set after scheduling has succeeded, so a failed call leaves the flag as it was. Kinds other
  // than these two store false, which also clears a true left by an earlier change.
  host.loader_install_pending().store(kind == ModLoaderType::Forge || kind == ModLoaderType::NeoForge);
  co_return utils::ok;
}

}  // namespace olvex::instance::helpers::loader_lifecycle
