#pragma once
// What modpack operations ask about one instance by id: its record (rescanning the game
// directories when the map does not hold it) and whether its game is running.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::modpack_update {

// A copy of the instance's record from the instance map. On a miss the configured game
// directories are scanned again (without touching the map) and the instance is looked for
// there. Errors: "INSTANCE_NOT_FOUND_BY_ID", or the poisoned-lock text. The scan unifies what it
// finds, so the caller holds the loader life-cycle guard.
boost::asio::awaitable<utils::Result<Instance, utils::OlvexError>> instance_by_id(shell::AppHandle app,
                                                                                  std::string instance_id);

// Whether a game process of the instance runs. The game launch registers it as managed state;
// without it no game can have been started by this launcher.
struct RunningGameCheck {
  std::function<bool(const shell::AppHandle& app, std::string_view instance_id)> is_running;
};

// "MODPACK_UPDATE_RUNNING" when the instance's game runs.
utils::Result<void, utils::OlvexError> ensure_instance_not_running(const shell::AppHandle& app,
                                                                   std::string_view instance_id);

}  // namespace olvex::instance::modpack_update
