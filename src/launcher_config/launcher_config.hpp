#pragma once
// LauncherConfig: the launcher's one record of settings and remembered page states, kept in
// "olvex.conf.json" and, while the launcher runs, in the managed state behind one mutex.
//
// Reading (from the file's text, a key-path value or a parsed value) follows the rules every
// record of the configuration shares: an object by exact camelCase keys (unknown keys skipped,
// a repeated key an error, absent keys defaulted member by member) or an array by position;
// any reading error fails the whole read. Writing emits every member in declaration order:
// pretty in the file, compact in command answers and key-path reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_config/appearance_config.hpp"
#include "launcher_config/basic_info.hpp"
#include "launcher_config/discover_sources.hpp"
#include "launcher_config/download_config.hpp"
#include "launcher_config/game_config.hpp"
#include "launcher_config/game_directory.hpp"
#include "launcher_config/general_config.hpp"
#include "launcher_config/states.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::launcher_config {

inline constexpr std::string_view kConfigFileName = "olvex.conf.json";
inline constexpr std::string_view kLegacyConfigFileName = "corvil.conf.json";
inline constexpr std::string_view kLogTarget = "app_lib::launcher_config::models";

struct LauncherConfig {
  BasicInfo basic_info;
  bool mocked = false;  // only the pages' placeholder copy has it true
  std::uint64_t run_count = 0;
  AppearanceConfig appearance;
  DownloadConfig download;
  GeneralConfig general;
  GameConfig global_game_config;
  std::vector<GameDirectory> local_game_directories;
  DiscoverSourceList discover_source_endpoints = default_discover_sources();
  std::vector<std::string> extra_java_paths;
  std::vector<std::string> suppressed_dialogs;
  States states;
  friend bool operator==(const LauncherConfig&, const LauncherConfig&) = default;
};
OLVEX_RECORD_DECLARE(LauncherConfig)

// The running record, as the managed state holds it.
using ManagedLauncherConfig = runtime::PoisonMutex<LauncherConfig>;

// Every default of the record; the language is the one detected from the system.
LauncherConfig default_launcher_config();

// The file's text read as a record; only white space may follow the value.
json::JsonResult<LauncherConfig> launcher_config_deserialize_str(std::string_view text);
// The reply form: compact, every member in declaration order. Fails only on a path that is not
// UTF-8 ("path contains invalid UTF-8 characters").
json::JsonResult<std::string> launcher_config_serialize_compact(const LauncherConfig& config);
// The file form.
json::JsonResult<std::string> launcher_config_serialize_pretty(const LauncherConfig& config);

// A copy taken under the lock; a poisoned lock answers its text and copies nothing.
utils::Result<LauncherConfig, utils::OlvexError> get_launcher_config(ManagedLauncherConfig& managed);
// The global game settings alone. A poisoned lock gives the defaults: the lock's poison means an
// earlier holder failed half-way, and the default settings are the safe thing to launch with.
GameConfig get_global_game_config(ManagedLauncherConfig& managed);

}  // namespace olvex::launcher_config
