#include "instance/commands/instance_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "instance/helpers/game_version.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/selected_instance.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_rescan.hpp"
#include "instance/version/manifest.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "instance/version/record_fields.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/json/value.hpp"
#include "utils/path_helpers.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::commands {

// The one member left out when absent: "specVersionIsolation" of an instance without own settings.
OLVEX_VERSION_RECORD_DEFINE(InstanceSummary, "InstanceSummary", Lenient,
                    field("id", &InstanceSummary::id, Defaulted),
                    field("name", &InstanceSummary::name, Defaulted),
                    field("folder", &InstanceSummary::folder, Defaulted),
                    field("gameDir", &InstanceSummary::game_dir, Defaulted),
                    field("description", &InstanceSummary::description, Defaulted),
                    field("iconSrc", &InstanceSummary::icon_src, Defaulted),
                    field("starred", &InstanceSummary::starred, Defaulted),
                    field("playTime", &InstanceSummary::play_time, Defaulted),
                    field("versionPath", &InstanceSummary::version_path, Defaulted),
                    field("version", &InstanceSummary::version, Defaulted),
                    field("majorVersion", &InstanceSummary::major_version, Defaulted),
                    field("modLoader", &InstanceSummary::mod_loader, Defaulted),
                    field("optifine", &InstanceSummary::optifine, Optional),
                    field("supportQuickPlay", &InstanceSummary::support_quick_play, Defaulted),
                    field("useSpecGameConfig", &InstanceSummary::use_spec_game_config, Defaulted),
                    field("isVersionIsolated", &InstanceSummary::is_version_isolated, Defaulted),
                    field("isolationSource", &InstanceSummary::isolation_source, Defaulted),
                    omit_none(field("specVersionIsolation", &InstanceSummary::spec_version_isolation, Optional)),
                    field("modpackVersion", &InstanceSummary::modpack_version, Optional),
                    field("isComponentProfile", &InstanceSummary::is_component_profile, Defaulted),
                    field("campusInstallPending", &InstanceSummary::campus_install_pending, Defaulted),
                    field("origin", &InstanceSummary::origin, Optional));

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMultiMcComponentsFile = "olvex-multimc-components.json";

// The facts of every distinct version among the instances, each read from the lists once.
boost::asio::awaitable<std::unordered_map<std::string, VersionFacts>> version_facts(const shell::AppHandle& app,
                                                                                   const InstanceMap& instances) {
  std::unordered_map<std::string, VersionFacts> facts;
  const GameVersionSources sources = game_version_sources(app);
  for (const auto& [id, instance] : instances) {
    if (facts.contains(instance.version)) continue;
    VersionFacts fact;
    auto major = major_game_version(sources, instance.version, false);
    fact.major_version = co_await std::move(major);
    auto comparing = compare_game_versions(sources, instance.version, std::string(kQuickPlayVersion), false);
    const auto order = co_await std::move(comparing);
    fact.support_quick_play = order != std::strong_ordering::less;
    facts.emplace(instance.version, std::move(fact));
  }
  co_return facts;
}

// The resource list, else the cached one.
VersionIndex load_version_index(const shell::AppHandle& app) {
  std::vector<std::string> lines = utils::read_resource_or_cached_lines(app.paths(), kShippedGameVersionsName, false);
  if (lines.empty()) lines = utils::read_resource_or_cached_lines(app.paths(), version::kGameVersionsCacheName, true);
  return version_index(lines);
}

}  // namespace

Isolation effective_isolation(const Instance& instance, const launcher_config::GameConfig& global) noexcept {
  if (instance.isolation_locked) return {true, kIsolationLocked};
  if (instance.use_spec_game_config && instance.spec_game_config) {
    return {instance.spec_game_config->version_isolation, kIsolationInstance};
  }
  return {global.version_isolation, kIsolationGlobal};
}

std::string shown_name(const Instance& instance) {
  return utils::is_unicode_blank(instance.display_name) ? instance.name : instance.display_name;
}

bool has_multimc_components_file(const fs::path& version_path) {
  struct stat info {};
  const fs::path file = version_path / kMultiMcComponentsFile;
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool campus_install_record_readable(const fs::path& version_path) {
  return modpack_update::read_campus_install_record(version_path).has_value();
}

InstanceSummary summarize_instance(const Instance& instance, const launcher_config::GameConfig& global,
                                   const VersionFacts& facts) {
  InstanceSummary summary;
  summary.id = instance.id;
  summary.name = shown_name(instance);
  summary.folder = instance.name;
  summary.game_dir = instance.game_dir;
  summary.description = instance.description;
  summary.icon_src = instance.icon_src;
  summary.starred = instance.starred;
  summary.play_time = instance.play_time;
  summary.version_path = instance.version_path;
  summary.version = instance.version;
  summary.major_version = facts.major_version;
  summary.mod_loader = instance.mod_loader;
  summary.optifine = instance.optifine;
  summary.support_quick_play = facts.support_quick_play;
  summary.use_spec_game_config = instance.use_spec_game_config;
  const Isolation isolation = effective_isolation(instance, global);
  summary.is_version_isolated = isolation.isolated;
  summary.isolation_source = std::string(isolation.source);
  if (instance.spec_game_config) summary.spec_version_isolation = instance.spec_game_config->version_isolation;
  summary.modpack_version = instance.modpack_version;
  summary.is_component_profile = has_multimc_components_file(instance.version_path);
  summary.campus_install_pending = campus_install_record_readable(instance.version_path);
  summary.origin = instance.origin;
  return summary;
}

VersionIndex version_index(const std::vector<std::string>& lines) {
  return game_version_index(lines, RepeatedVersion::LastLine);
}

void sort_instance_summaries(std::vector<InstanceSummary>& summaries, const VersionIndex& index,
                             std::string_view sort_by) {
  struct Key {
    std::optional<std::size_t> position;
    std::string name;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    keys.push_back({game_version_position(index, summaries[i].version), utils::full_lowercase(summaries[i].name), i});
  }
  const bool by_version = sort_by == "versionAsc" || sort_by == "versionDesc";
  const bool descending = sort_by == "versionDesc";
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (by_version) {
      const std::strong_ordering order = descending ? game_version_order(b.position, a.position)
                                                    : game_version_order(a.position, b.position);
      if (order != 0) return order < 0;
    }
    return a.name < b.name;
  });
  std::vector<InstanceSummary> sorted;
  sorted.reserve(summaries.size());
  for (const Key& key : keys) sorted.push_back(std::move(summaries[key.at]));
  summaries = std::move(sorted);
}

boost::asio::awaitable<InstanceMap> instance_install_in_progress(shell::AppHandle app) {
  // The read-only rescan: a pending install has no client files yet, which the refresh's scan
  // needs, and that scan would also retry the pending loader installs a second time per list.
  auto scan = [app] { return modpack_update::scan_instances(app); };
  auto scanned = co_await runtime::spawn_blocking(std::move(scan));
  InstanceMap pending;
  if (!scanned) co_return pending;
  for (auto& [id, instance] : *scanned) {
    if (campus_install_record_readable(instance.version_path)) pending.try_emplace(id, std::move(instance));
  }
  co_return pending;
}

boost::asio::awaitable<utils::Result<std::vector<InstanceSummary>, utils::OlvexError>> retrieve_instance_list(
    shell::AppHandle app) {
  co_await helpers::refresh_instances(app, false);
  const launcher_config::GameConfig global = launcher_config::get_global_game_config(app);
  InstanceMap merged;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(olvex_message(map.error())));
    merged = **map;
  }
  InstanceMap pending = co_await instance_install_in_progress(app);
  for (auto& [id, instance] : pending) merged.try_emplace(id, std::move(instance));
  helpers::ensure_selected_instance(app, merged);

  const auto facts = co_await version_facts(app, merged);
  std::vector<InstanceSummary> summaries;
  summaries.reserve(merged.size());
  for (const auto& [id, instance] : merged) {
    InstanceSummary summary = summarize_instance(instance, global, facts.at(instance.version));
    summary.id = id;
    summaries.push_back(std::move(summary));
  }

  auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!config) co_return utils::fail(utils::OlvexError(olvex_message(config.error())));
  const VersionIndex index = load_version_index(app);
  sort_instance_summaries(summaries, index, (*config)->states.all_instances_page.sort_by);

  const std::string& selected = (*config)->states.shared.selected_instance_id;
  const bool selection_listed = std::any_of(summaries.begin(), summaries.end(),
                                            [&](const InstanceSummary& s) { return !selected.empty() && s.id == selected; });
  if (!summaries.empty() && !selection_listed) {
    auto updated = launcher_config::update_launcher_config_partial(
        **config, app, launcher_config::kSelectedInstanceIdPath, launcher_config::json_string_text(summaries.front().id));
    if (!updated) co_return utils::fail(std::move(updated).error());
    auto saved = launcher_config::save_launcher_config(app, **config);
    if (!saved) co_return utils::fail(utils::OlvexError(saved.error().to_string()));
  }
  co_return summaries;
}

}  // namespace olvex::instance::commands
