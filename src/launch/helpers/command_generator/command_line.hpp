#pragma once
// The game's class path and Java argument list, built from the last launching state: the
// launcher's own JVM options, the version file's JVM options (its "-cp ${classpath}" taken
// out: the class path travels in the environment), the main class, the game arguments, the
// server to join on older games, full screen and the user's extra arguments.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launch/helpers/command_generator/launch_rules.hpp"
#include "launch/models/launching_state.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

// The library jars in class-path order: libraries that apply (all features unset), without
// natives, merged to their newest versions; each path checked under the libraries folder.
utils::Result<std::vector<std::filesystem::path>, utils::OlvexError> build_library_classpath(
    const std::vector<instance::version::LibrariesValue>& libraries, const std::filesystem::path& libraries_dir,
    const RuleSystem& system);

struct CommandLine {
  std::vector<std::string> classpath;
  std::vector<std::string> arguments;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Everything the generation reads besides the launching state, gathered by the caller.
struct CommandLineInputs {
  std::filesystem::path game_dir;
  std::filesystem::path assets_dir;
  std::filesystem::path libraries_dir;
  std::filesystem::path natives_dir;
  std::string launcher_version;
  // The operating-system version text the configuration recorded.
  std::string platform_version;
  std::optional<std::string> quick_play_singleplayer;
  std::optional<std::string> quick_play_multiplayer;
  // Read only under automatic memory: the suggested maximum in bytes, or the failure's text.
  std::function<utils::Result<std::uint64_t, std::string>()> suggested_max_alloc;
  // Read only when the injector agent is needed.
  std::function<utils::Result<std::filesystem::path, std::string>()> authlib_injector_jar;
  // Whether the instance's version is older than 23w14a; asked only when a server is to be
  // joined.
  std::function<bool()> older_than_quick_play;
  RuleSystem system;
};

// The server address to join: the quick-play server when given (an empty one turns the
// automatic join off), else the configured one when automatic join is on, else empty.
std::string server_address(const launcher_config::GameConfig& config,
                           const std::optional<std::string>& quick_play_multiplayer);

// The command line for one launching state. A minecraftArgument that does not split writes
// "[Warn] Failed to parse minecraftArgument" to standard error and adds nothing.
utils::Result<CommandLine, utils::OlvexError> generate_command_line(const LaunchingState& state,
                                                                    const CommandLineInputs& inputs);

// The same for the last launching state of the running launcher, its directories, settings
// and system.
boost::asio::awaitable<utils::Result<CommandLine, utils::OlvexError>> launch_command_generator(
    shell::AppHandle app, std::optional<std::string> quick_play_singleplayer,
    std::optional<std::string> quick_play_multiplayer);

}  // namespace olvex::launch
