#pragma once
// An instance's settings page: one setting changed by key path, its own game settings reset to
// the global ones, the game settings that apply to it, and the path of one of its folders.
//
// A change is made in the instance map and then written to the instance's "olvexcfg.json".
// The changes of one instance, and their saves, run one after another in the order they came
// (a per-instance lock held from the change through its save), so the file always ends with the
// record as the map holds it; the file is replaced atomically.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/paths.hpp"
#include "launcher_config/game_config.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

inline constexpr std::string_view kNotTrueOrFalse = "provided string was not `true` or `false`";

// One setting of the record, by a snake_case key path (the pages' camelCase converted first):
// "starred", "icon_src", "description", "use_spec_game_config", or "spec_game_config." and a
// path into the own game settings (empty: the whole settings). `global` is what switching on
// the own settings copies when there are none. Errors: "NOT_FOUND", "INVALID_TYPE" and the
// refused-boolean text; the record is unchanged on an error.
utils::Result<void, utils::OlvexError> apply_instance_setting(Instance& instance, std::string_view key_path,
                                                              std::string_view value,
                                                              const launcher_config::GameConfig& global);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_instance_config(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      std::string key_path,
                                                                                      std::string value);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> restore_instance_game_config(shell::AppHandle app,
                                                                                            std::string instance_id);

// The settings that apply, with the effective version isolation.
utils::Result<launcher_config::GameConfig, utils::OlvexError> retrieve_instance_game_config(
    const shell::AppHandle& app, std::string_view instance_id);

// The folder, created with its parents when missing (a failure to create it is not reported).
utils::Result<std::filesystem::path, utils::OlvexError> retrieve_instance_subdir_path(const shell::AppHandle& app,
                                                                                      std::string_view instance_id,
                                                                                      InstanceSubdirType kind);

}  // namespace olvex::instance::commands
