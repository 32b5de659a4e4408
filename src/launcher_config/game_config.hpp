#pragma once
// GameConfig: the game settings (Java, window, memory and priority, server to join, isolation,
// launcher window, game log, custom commands, JVM options, workarounds). It is the global
// settings inside the launcher configuration and, for an instance with settings of its own, the
// "specGameConfig" of that instance's "olvexcfg.json". Every member is always present; readers
// fill absent keys from the defaults below and skip keys they do not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "partial/partial_error.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::launcher_config {

// Windows priority classes given to the game process. Unknown spellings read as Normal.
enum class ProcessPriority : std::uint8_t { Low, AboveNormal, BelowNormal, High, Normal };
OLVEX_ENUM_DECLARE(ProcessPriority)

// What happens to the main window while the game runs. Unknown spellings are an error.
enum class LauncherVisibility : std::uint8_t { StartHidden, RunningHidden, Always };
OLVEX_ENUM_DECLARE(LauncherVisibility)

// How thoroughly game files are checked before a launch. Unknown spellings read as Full.
enum class FileValidatePolicy : std::uint8_t { Disable, Normal, Full };
OLVEX_ENUM_DECLARE(FileValidatePolicy)

struct GameJava {
  bool auto_select = true;  // JSON "auto"
  std::string exec_path;
  friend bool operator==(const GameJava&, const GameJava&) = default;
};
OLVEX_RECORD_DECLARE(GameJava)

struct Resolution {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool fullscreen = false;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};
OLVEX_RECORD_DECLARE(Resolution)

struct GameWindow {
  Resolution resolution;
  std::string custom_title;
  std::string custom_info;
  friend bool operator==(const GameWindow&, const GameWindow&) = default;
};
OLVEX_RECORD_DECLARE(GameWindow)

struct Performance {
  bool auto_mem_allocation = true;
  std::uint32_t max_mem_allocation = 1024;
  ProcessPriority process_priority = ProcessPriority::Normal;
  friend bool operator==(const Performance&, const Performance&) = default;
};
OLVEX_RECORD_DECLARE(Performance)

struct GameServer {
  bool auto_join = false;
  std::string server_url;
  friend bool operator==(const GameServer&, const GameServer&) = default;
};
OLVEX_RECORD_DECLARE(GameServer)

struct AdvancedOptions {
  bool enabled = false;
  friend bool operator==(const AdvancedOptions&, const AdvancedOptions&) = default;
};
OLVEX_RECORD_DECLARE(AdvancedOptions)

struct CustomCommands {
  std::string minecraft_argument;
  std::string precall_command;
  std::string wrapper_launcher;
  std::string post_exit_command;
  friend bool operator==(const CustomCommands&, const CustomCommands&) = default;
};
OLVEX_RECORD_DECLARE(CustomCommands)

struct Jvm {
  std::string args;
  std::uint32_t java_permanent_generation_space = 0;
  std::string environment_variable;
  friend bool operator==(const Jvm&, const Jvm&) = default;
};
OLVEX_RECORD_DECLARE(Jvm)

struct Workaround {
  bool no_jvm_args = false;
  FileValidatePolicy game_file_validate_policy = FileValidatePolicy::Full;
  bool dont_check_jvm_validity = false;
  bool dont_patch_natives = false;
  bool use_native_glfw = false;
  bool use_native_openal = false;
  friend bool operator==(const Workaround&, const Workaround&) = default;
};
OLVEX_RECORD_DECLARE(Workaround)

struct Advanced {
  CustomCommands custom_commands;
  Jvm jvm;
  Workaround workaround;
  friend bool operator==(const Advanced&, const Advanced&) = default;
};
OLVEX_RECORD_DECLARE(Advanced)

struct GameConfig {
  GameJava game_java;
  GameWindow game_window;
  Performance performance;
  GameServer game_server;
  bool version_isolation = true;
  LauncherVisibility launcher_visibility = LauncherVisibility::Always;
  bool display_game_log = false;
  AdvancedOptions advanced_options;
  Advanced advanced;
  friend bool operator==(const GameConfig&, const GameConfig&) = default;
};
OLVEX_RECORD_DECLARE(GameConfig)

// Changes one setting, one section or (empty path) the whole record from JSON text. Serves the
// global settings ("global_game_config." paths) and an instance's own settings alike. The
// record is unchanged on an error. The caller holds the lock that guards the record.
partial::PartialStatus partial_update_game_config(GameConfig& config, std::string_view key_path,
                                                  std::string_view value_text);

// The settings that count for an instance: its own when it uses them and has them, else the
// global ones; an isolation-locked instance is always isolated.
GameConfig effective_game_config(const GameConfig& global, bool use_spec_game_config,
                                 const std::optional<GameConfig>& spec_game_config,
                                 bool isolation_locked);

}  // namespace olvex::launcher_config
