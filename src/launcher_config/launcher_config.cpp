#include "launcher_config/launcher_config.hpp"

#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(LauncherConfig, "LauncherConfig", Lenient,
                    field("basicInfo", &LauncherConfig::basic_info, Defaulted),
                    field("mocked", &LauncherConfig::mocked, Defaulted),
                    field("runCount", &LauncherConfig::run_count, Defaulted),
                    field("appearance", &LauncherConfig::appearance, Defaulted),
                    field("download", &LauncherConfig::download, Defaulted),
                    field("general", &LauncherConfig::general, Defaulted),
                    field("globalGameConfig", &LauncherConfig::global_game_config, Defaulted),
                    field("localGameDirectories", &LauncherConfig::local_game_directories, Defaulted),
                    field("discoverSourceEndpoints", &LauncherConfig::discover_source_endpoints, Defaulted),
                    field("extraJavaPaths", &LauncherConfig::extra_java_paths, Defaulted),
                    field("suppressedDialogs", &LauncherConfig::suppressed_dialogs, Defaulted),
                    field("states", &LauncherConfig::states, Defaulted));

LauncherConfig default_launcher_config() { return LauncherConfig{}; }

json::JsonResult<LauncherConfig> launcher_config_deserialize_str(std::string_view text) {
  LauncherConfig config;
  OLVEX_CHECK(codec::decode_text(text, config));
  return config;
}

json::JsonResult<std::string> launcher_config_serialize_compact(const LauncherConfig& config) {
  return codec::encode_compact(config);
}

json::JsonResult<std::string> launcher_config_serialize_pretty(const LauncherConfig& config) {
  return codec::encode_pretty(config);
}

utils::Result<LauncherConfig, utils::OlvexError> get_launcher_config(ManagedLauncherConfig& managed) {
  OLVEX_TRY(auto guard, managed.lock());
  return *guard;
}

GameConfig get_global_game_config(ManagedLauncherConfig& managed) {
  auto guard = managed.lock();
  if (!guard) return GameConfig{};
  return (*guard)->global_game_config;
}

}  // namespace olvex::launcher_config
