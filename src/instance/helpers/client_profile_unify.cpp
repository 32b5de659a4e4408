#include "instance/helpers/client_profile_unify.hpp"

#include <utility>

#include "instance/helpers/client_jar.hpp"
#include "instance/helpers/client_json.hpp"
#include "instance/helpers/loader/loader_installers.hpp"
#include "instance/helpers/unify_name.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/version/version_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using loader::LoaderStep;

using Unified = utils::Result<std::optional<Instance>, std::string>;

// The folder under the version JSON's id. None when the folder is to be left out: the name is
// refused, or a failed rename could not be undone (its journal waits for the next scan). A
// rename that failed and was undone keeps the folder under its old name, so the instance stays
// in the list and the rename is tried again at the next refresh.
std::optional<InstanceFolder> folder_named_after(const InstanceFolder& found, const std::string& id) {
  if (id == found.name) return found;
  auto renamed = unify_instance_name(found.folder, id);
  if (renamed) {
    return InstanceFolder{*renamed, *renamed / (id + ".jar"), *renamed / (id + ".json"), id};
  }
  OLVEX_LOG_WARN(kMiscLogTarget, "Failed to unify instance name for {}", found.name);
  if (renamed.error().failure == UnifyNameFailure::Undone) return found;
  return std::nullopt;
}

// The folder's record, or what can be recovered of it. A file that is there but does not read
// is said so in the log: what it held has been kept aside, and the record starts again from the
// default or from what could be salvaged.
boost::asio::awaitable<Instance> record_of(const InstanceFolder& folder) {
  Instance probe;
  probe.version_path = folder.folder;
  InstanceConfigRead read = co_await read_instance_config(std::move(probe));
  if (read.state == InstanceConfigRead::State::Salvaged || read.state == InstanceConfigRead::State::Unreadable) {
    OLVEX_LOG_WARN(kMiscLogTarget, "Instance configuration of {} could not be read ({}); continuing with what could be recovered",
                   folder.name, read.error ? read.error->to_string() : std::string());
  }
  co_return std::move(read.instance);
}

ModLoaderStatus& status_of(Instance& record, LoaderStep step) {
  return step == LoaderStep::ModLoader ? record.mod_loader.status : record.optifine->status;
}

const loader::LoaderInstaller* installer_for(const shell::AppHandle& app, const Instance& record, LoaderStep step) {
  const auto* installers = app.try_state<loader::LoaderInstallers>();
  if (installers == nullptr) return nullptr;
  const loader::LoaderInstaller* installer = nullptr;
  if (step == LoaderStep::OptiFine) {
    installer = &installers->optifine;
  } else if (record.mod_loader.loader_type == ModLoaderType::Forge) {
    installer = &installers->forge;
  } else if (record.mod_loader.loader_type == ModLoaderType::NeoForge) {
    installer = &installers->neoforge;
  }
  return installer != nullptr && *installer ? installer : nullptr;
}

// One pending install (the mod loader's or OptiFine's), by the status the record holds.
// Answers an error's text only when the record cannot be saved after a failed install, or the
// configuration's lock is poisoned.
boost::asio::awaitable<utils::Result<void, std::string>> resume_install(const shell::AppHandle& app, Instance& record,
                                                                        LoaderStep step,
                                                                        const version::McClientInfo& client,
                                                                        const std::string& version_id, bool recover) {
  const ModLoaderStatus status = status_of(record, step);
  if (status == ModLoaderStatus::Installed) co_return utils::ok;
  tasks::net::SourcePriority sources;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(olvex_message(config.error()));
    sources = tasks::net::source_priority_from_config(**config);
  }
  if (status == ModLoaderStatus::Downloading || status == ModLoaderStatus::Installing) {
    // Nothing of this run is installing it: an earlier run was cut off.
    if (recover) status_of(record, step) = ModLoaderStatus::DownloadFailed;
    co_return utils::ok;
  }
  const loader::LoaderInstaller* installer = installer_for(app, record, step);
  if (installer == nullptr) co_return utils::ok;

  auto persisted = co_await loader::persist_instance_for_loader(record, step);
  std::optional<std::string> failure;
  if (!persisted) {
    failure = std::move(persisted).error();
  } else if (*persisted) {
    auto installed = co_await (*installer)(app, record, std::move(sources), client);
    if (!installed) failure = std::move(installed).error();
  }
  if (!failure) co_return utils::ok;

  if (step == LoaderStep::ModLoader) {
    OLVEX_LOG_WARN(kMiscLogTarget, "Failed to install mod loader for {}: {}", version_id, *failure);
  } else {
    OLVEX_LOG_WARN(kMiscLogTarget, "Failed to install OptiFine for {}: {}", version_id, *failure);
  }
  status_of(record, step) = ModLoaderStatus::DownloadFailed;
  InstanceChange failed = [step](Instance& stored) {
    if (step == LoaderStep::ModLoader || stored.optifine) status_of(stored, step) = ModLoaderStatus::DownloadFailed;
  };
  auto saved = co_await modify_instance_config(record, std::move(failed), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(saved.error().to_string());
  co_return utils::ok;
}

// The game version from the jar, read on the blocking pool; the jar's read error as text.
boost::asio::awaitable<utils::Result<std::optional<std::string>, std::string>> version_from_jar(fs::path jar) {
  auto job = [jar = std::move(jar)] { return game_version_from_client_jar(jar); };
  co_return co_await runtime::run_blocking(std::move(job));
}

// Whether the instance runs isolated by its settings: its own when it uses them and has them,
// else the global ones. None when the configuration cannot be read (its lock poisoned): the
// lock is then not set on a guess.
std::optional<bool> isolated_by_settings(const shell::AppHandle& app, const Instance& record) {
  if (const launcher_config::GameConfig* own = own_game_config(record)) return own->version_isolation;
  auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!config) return std::nullopt;
  return (*config)->global_game_config.version_isolation;
}

}  // namespace

bool locks_isolation(const shell::AppHandle& app, const Instance& record) {
  if (record.isolation_locked) return true;
  const bool modded = record.modpack_version || record.origin ||
                      record.mod_loader.loader_type != ModLoaderType::Unknown || record.optifine;
  return modded && isolated_by_settings(app, record).value_or(false);
}

std::string_view default_instance_icon(ModLoaderType type) noexcept {
  switch (type) {
    case ModLoaderType::Unknown: return "/images/icons/JEIcon_Release.png";
    case ModLoaderType::Fabric: return "/images/icons/Fabric.png";
    case ModLoaderType::Forge:
    case ModLoaderType::LegacyForge: return "/images/icons/Anvil.png";
    case ModLoaderType::NeoForge: return "/images/icons/NeoForge.png";
    case ModLoaderType::LiteLoader: return "/images/icons/LiteLoader.png";
    case ModLoaderType::Quilt: return "/images/icons/Quilt.png";
  }
  return "/images/icons/JEIcon_Release.png";
}

boost::asio::awaitable<Unified> client_profile_unify(shell::AppHandle app, InstanceFolder found, bool recover) {
  auto loaded = co_await version::load_version_json(found.version_json);
  if (!loaded) {
    OLVEX_LOG_WARN(kMiscLogTarget, "Failed to load client info for {}: {}", found.name, loaded.error().to_string());
    co_return std::optional<Instance>{};
  }
  const version::McClientInfo client = std::move(*loaded);
  std::optional<InstanceFolder> folder = folder_named_after(found, client.id);
  if (!folder) co_return std::optional<Instance>{};
  // The folder's name: the id, unless a rename failed and was undone.
  const std::string version_id = folder->name;

  Instance record = co_await record_of(*folder);
  {
    auto job = [path = folder->folder, id = record.id] { return ensure_instance_id(path, id); };
    auto ensured = co_await runtime::spawn_blocking(std::move(job));
    if (!ensured) co_return utils::fail(olvex_message(ensured.error()));
    record.id = std::move(*ensured);
  }
  // Saves within the installs go to the folder as it is now named.
  record.version_path = folder->folder;

  auto loader_resumed = co_await resume_install(app, record, LoaderStep::ModLoader, client, version_id, recover);
  if (!loader_resumed) co_return utils::fail(std::move(loader_resumed).error());
  if (record.optifine) {
    auto optifine_resumed = co_await resume_install(app, record, LoaderStep::OptiFine, client, version_id, recover);
    if (!optifine_resumed) co_return utils::fail(std::move(optifine_resumed).error());
  }

  ClientProfileSummary summary = summarize_client_profile(client);
  if (!summary.game_version) {
    auto from_jar = co_await version_from_jar(folder->client_jar);
    if (!from_jar) co_return utils::fail(std::move(from_jar).error());
    summary.game_version = std::move(*from_jar);
  }

  record.name = version_id;
  record.version = summary.game_version.value_or(std::string());
  if (record.icon_src.empty()) record.icon_src = std::string(default_instance_icon(summary.loader_type));
  if (record.mod_loader.status == ModLoaderStatus::Installed) {
    record.mod_loader = ModLoader{ModLoaderStatus::Installed, summary.loader_type,
                                  summary.loader_version.value_or(std::string()), std::nullopt};
  }
  // An "optifine" patch alone makes no OptiFine record.
  if (record.optifine && record.optifine->status == ModLoaderStatus::Installed) {
    record.optifine = OptiFine{std::string(), summary.optifine_version.value_or(std::string()), ModLoaderStatus::Installed};
  }
  record.isolation_locked = locks_isolation(app, record);

  // What the scan settles, made to the file as it now stands: a settings change or a play-time
  // addition since the record was read stays.
  InstanceChange settle = [record](Instance& stored) {
    stored.version = record.version;
    if (stored.icon_src.empty()) stored.icon_src = record.icon_src;
    stored.mod_loader = record.mod_loader;
    stored.optifine = record.optifine;
    stored.isolation_locked = record.isolation_locked;
  };
  auto saved = co_await modify_instance_config(record, std::move(settle), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(saved.error().to_string());
  co_return std::optional<Instance>(std::move(*saved));
}

}  // namespace olvex::instance::helpers
