#pragma once
// The source order and the candidate list of a download as the live launcher configuration
// wants them. A configuration that cannot be read (its lock poisoned) never fails a download:
// the order then falls back to the mirror first, without a word.

#include <vector>

#include "launcher_config/launcher_config.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::tasks::net {

// By the "download.source" strategy: game versions, libraries, assets, loaders, Java.
SourcePriority source_priority_from_config(const launcher_config::LauncherConfig& config);
// By the "download.resource" strategy: the mod resource platforms.
SourcePriority source_priority_from_config_2(const launcher_config::LauncherConfig& config);

// From a copy taken under the configuration's lock.
SourcePriority get_source_priority(launcher_config::ManagedLauncherConfig& managed);
// The configuration registered in the application's managed state (registered at set-up;
// asking before that is a programming error).
SourcePriority get_source_priority(const shell::AppHandle& app);

// The download's candidates in the configured order.
std::vector<utils::url::Url> resolve_download_sources(const shell::AppHandle& app, const DownloadParam& param);

}  // namespace olvex::tasks::net
