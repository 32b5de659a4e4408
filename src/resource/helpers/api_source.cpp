/*
 * Turns the configured download priority into the order in which the platform API sources are
 * tried, keeping the positions and translating each source type.
 */
#include "resource/helpers/api_source.hpp"

#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"

namespace olvex::resource::helpers {

namespace net = tasks::net;

std::string_view resource_api_source_name(ResourceApiSource source) noexcept {
  return source == ResourceApiSource::Official ? "Official" : "Mcim";
}

ResourceSourceOrder resource_source_order(launcher_config::ManagedLauncherConfig& config) {
  net::SourcePriority priority;
  {
    // The inner block releases the configuration lock before the order is built. A lock that
    // cannot be had falls back to the default priority instead of failing.
    auto locked = config.lock();
    priority = locked ? net::source_priority_from_config_2(**locked) : net::fallback_source_priority();
  }
  ResourceSourceOrder order;
  order.reserve(priority.size());
  for (net::SourceType source : priority) {
    // Whatever is not Official maps to the mirror.
    order.push_back(source == net::SourceType::Official ? ResourceApiSource::Official : ResourceApiSource::Mcim);
  }
  return order;
}

ResourceSourceOrder resource_source_order(const shell::AppHandle& app) {
  return resource_source_order(app.state<launcher_config::ManagedLauncherConfig>());
}

}  // namespace olvex::resource::helpers
