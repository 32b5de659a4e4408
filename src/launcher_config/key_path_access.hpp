#pragma once
// Reading and changing one node of the launcher configuration by a dotted snake_case key path
// ("states.shared.selected_instance_id"; the empty path is the whole record). Paths below
// "global_game_config" are the game settings' own tree. Lists and maps are addressed whole.
//
// All three expect the caller to hold the configuration lock; the commands keep holding it
// until the file is saved, so the change, its event and the write are one step for every other
// user of the configuration.

#include <string>
#include <string_view>

#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "partial/partial_error.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::launcher_config {

// The native paths other subsystems write.
inline constexpr std::string_view kSelectedPlayerIdPath = "states.shared.selected_player_id";
inline constexpr std::string_view kSelectedInstanceIdPath = "states.shared.selected_instance_id";
inline constexpr std::string_view kChinaMainlandIpPath = "basic_info.is_china_mainland_ip";

// The node's compact JSON text; NOT_FOUND when the path names no node.
partial::PartialResult<std::string> partial_get_launcher_config(const LauncherConfig& config,
                                                                std::string_view key_path);

// Replaces the node with the value read from JSON text; NOT_FOUND or INVALID_TYPE leave the
// record unchanged. Sends no event and does not save.
partial::PartialStatus partial_update_launcher_config(LauncherConfig& config, std::string_view key_path,
                                                      std::string_view value_text);

// The update, then "config:partial-update" with the camelCase path and the value text exactly
// as given. A key-path failure sends nothing and answers its code text; a failure to deliver
// the event answers the shell's message with the change kept in memory. Does not save.
utils::Result<void, utils::OlvexError> update_launcher_config_partial(LauncherConfig& config, ConfigEventSink& events,
                                                                      std::string_view key_path,
                                                                      std::string_view value_text);

// A text as JSON string text (quotes and escapes), the value form the id paths take.
std::string json_string_text(std::string_view text);

}  // namespace olvex::launcher_config
