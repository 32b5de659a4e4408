#include "launcher_config/game_config.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_ENUM_DEFINE_WITH_FALLBACK(ProcessPriority, ProcessPriority::Normal,
                                variant("low", ProcessPriority::Low),
                                variant("aboveNormal", ProcessPriority::AboveNormal),
                                variant("belowNormal", ProcessPriority::BelowNormal),
                                variant("high", ProcessPriority::High),
                                variant("normal", ProcessPriority::Normal));

OLVEX_ENUM_DEFINE(LauncherVisibility,
                  variant("startHidden", LauncherVisibility::StartHidden),
                  variant("runningHidden", LauncherVisibility::RunningHidden),
                  variant("always", LauncherVisibility::Always));

OLVEX_ENUM_DEFINE_WITH_FALLBACK(FileValidatePolicy, FileValidatePolicy::Full,
                                variant("disable", FileValidatePolicy::Disable),
                                variant("normal", FileValidatePolicy::Normal),
                                variant("full", FileValidatePolicy::Full));

OLVEX_RECORD_DEFINE(GameJava, "GameJava", Lenient,
                    field("auto", &GameJava::auto_select, Defaulted),
                    field("execPath", &GameJava::exec_path, Defaulted));

OLVEX_RECORD_DEFINE(Resolution, "Resolution", Lenient,
                    field("width", &Resolution::width, Defaulted),
                    field("height", &Resolution::height, Defaulted),
                    field("fullscreen", &Resolution::fullscreen, Defaulted));

OLVEX_RECORD_DEFINE(GameWindow, "GameWindow", Lenient,
                    field("resolution", &GameWindow::resolution, Defaulted),
                    field("customTitle", &GameWindow::custom_title, Defaulted),
                    field("customInfo", &GameWindow::custom_info, Defaulted));

OLVEX_RECORD_DEFINE(Performance, "Performance", Lenient,
                    field("autoMemAllocation", &Performance::auto_mem_allocation, Defaulted),
                    field("maxMemAllocation", &Performance::max_mem_allocation, Defaulted),
                    field("processPriority", &Performance::process_priority, Defaulted));

OLVEX_RECORD_DEFINE(GameServer, "GameServer", Lenient,
                    field("autoJoin", &GameServer::auto_join, Defaulted),
                    field("serverUrl", &GameServer::server_url, Defaulted));

OLVEX_RECORD_DEFINE(AdvancedOptions, "AdvancedOptions", Lenient,
                    field("enabled", &AdvancedOptions::enabled, Defaulted));

OLVEX_RECORD_DEFINE(CustomCommands, "CustomCommands", Lenient,
                    field("minecraftArgument", &CustomCommands::minecraft_argument, Defaulted),
                    field("precallCommand", &CustomCommands::precall_command, Defaulted),
                    field("wrapperLauncher", &CustomCommands::wrapper_launcher, Defaulted),
                    field("postExitCommand", &CustomCommands::post_exit_command, Defaulted));

OLVEX_RECORD_DEFINE(Jvm, "Jvm", Lenient,
                    field("args", &Jvm::args, Defaulted),
                    field("javaPermanentGenerationSpace", &Jvm::java_permanent_generation_space, Defaulted),
                    field("environmentVariable", &Jvm::environment_variable, Defaulted));

OLVEX_RECORD_DEFINE(Workaround, "Workaround", Lenient,
                    field("noJvmArgs", &Workaround::no_jvm_args, Defaulted),
                    field("gameFileValidatePolicy", &Workaround::game_file_validate_policy, Defaulted),
                    field("dontCheckJvmValidity", &Workaround::dont_check_jvm_validity, Defaulted),
                    field("dontPatchNatives", &Workaround::dont_patch_natives, Defaulted),
                    field("useNativeGlfw", &Workaround::use_native_glfw, Defaulted),
                    field("useNativeOpenal", &Workaround::use_native_openal, Defaulted));

OLVEX_RECORD_DEFINE(Advanced, "Advanced", Lenient,
                    field("customCommands", &Advanced::custom_commands, Defaulted),
                    field("jvm", &Advanced::jvm, Defaulted),
                    field("workaround", &Advanced::workaround, Defaulted));

OLVEX_RECORD_DEFINE(GameConfig, "GameConfig", Lenient,
                    field("gameJava", &GameConfig::game_java, Defaulted),
                    field("gameWindow", &GameConfig::game_window, Defaulted),
                    field("performance", &GameConfig::performance, Defaulted),
                    field("gameServer", &GameConfig::game_server, Defaulted),
                    field("versionIsolation", &GameConfig::version_isolation, Defaulted),
                    field("launcherVisibility", &GameConfig::launcher_visibility, Defaulted),
                    field("displayGameLog", &GameConfig::display_game_log, Defaulted),
                    field("advancedOptions", &GameConfig::advanced_options, Defaulted),
                    field("advanced", &GameConfig::advanced, Defaulted));

partial::PartialStatus partial_update_game_config(GameConfig& config, std::string_view key_path,
                                                  std::string_view value_text) {
  return partial::wrap(codec::set_path(config, key_path, value_text));
}

GameConfig effective_game_config(const GameConfig& global, bool use_spec_game_config,
                                 const std::optional<GameConfig>& spec_game_config, bool isolation_locked) {
  GameConfig effective = use_spec_game_config && spec_game_config ? *spec_game_config : global;
  if (isolation_locked) effective.version_isolation = true;
  return effective;
}

}  // namespace olvex::launcher_config
