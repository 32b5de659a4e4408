/*
 * Leads from the application's managed state to the locked configuration, from its strategy and
 * region flag to a source priority, and from that to the ordered candidate URLs of a download.
 */
#include "tasks/net/configured_sources.hpp"

#include "shell/app_handle.hpp"
#include "tasks/net/source_expansion.hpp"

namespace olvex::tasks::net {

SourcePriority source_priority_from_config(const launcher_config::LauncherConfig& config) {
  return source_priority_from_config(config.download.source.strategy, config.basic_info.is_china_mainland_ip);
}

// Not reached from get_source_priority, which follows the source strategy only.
SourcePriority source_priority_from_config_2(const launcher_config::LauncherConfig& config) {
  return source_priority_from_config_2(config.download.resource.strategy, config.basic_info.is_china_mainland_ip);
}

SourcePriority get_source_priority(launcher_config::ManagedLauncherConfig& managed) {
  // Asked once per download: the two settings are read under the lock, the rest of the
  // configuration is not copied.
  auto guard = managed.lock();
  if (!guard) return fallback_source_priority();
  // The priority is computed before the guard is destroyed, so the reference passed on is read
  // under the lock.
  return source_priority_from_config(**guard);
}

SourcePriority get_source_priority(const shell::AppHandle& app) {
  return get_source_priority(app.state<launcher_config::ManagedLauncherConfig>());
}

std::vector<utils::url::Url> resolve_download_sources(const shell::AppHandle& app, const DownloadParam& param) {
  return expand_download_sources(param, get_source_priority(app));
}

}  // namespace olvex::tasks::net
