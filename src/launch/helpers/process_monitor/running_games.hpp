#pragma once
// The games this launcher runs, by launching id, with the display name of their instance: the
// community presence names the newest of them, and modpack work refuses an instance whose game
// is in here. An entry exists from the start of the game until its watcher has seen it end.
//
// Each game's process is kept beside its name, so that a cancel can end it while its watcher
// still holds it unreaped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"

namespace olvex::platform {
class GameProcess;
}

namespace olvex::launch {

// "displayName" when it holds more than white space, else "name"; the stored text, untrimmed.
std::string instance_display_name(const instance::Instance& instance);

// Adds the game (replacing an entry of the same id).
void register_running_game(std::uint64_t launching_id, std::string display_name, std::string instance_id = {},
                           std::shared_ptr<platform::GameProcess> process = nullptr);
void unregister_running_game(std::uint64_t launching_id);

// The display name of the running game with the largest launching id.
std::optional<std::string> newest_running_game_name();
bool instance_game_running(std::string_view instance_id);
// The process of the running game, or null.
std::shared_ptr<platform::GameProcess> running_game_process(std::uint64_t launching_id);

}  // namespace olvex::launch
