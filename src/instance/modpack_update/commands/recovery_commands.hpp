#pragma once
// The two commands through which a page repairs or takes back a modpack update of one
// instance: finishing an interrupted update, and rolling back the last committed one. Both run
// their file work on the blocking pool and answer whether anything was done.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::commands {

// True when an update journal was found (undone, or cleaned up after its commit), false when
// there was none. Registers the instance's job first (a running prepare is stopped, anything
// else answers "MODPACK_UPDATE_BUSY"); after an undo the instance list is refreshed, and after
// either outcome the plan cache is deleted.
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> recover_modpack_update(shell::AppHandle app,
                                                                                      std::string instance_id);

// True when the last committed update was rolled back, false when there was nothing to roll
// back. Only a linked instance ("MODPACK_UPDATE_UNSUPPORTED") whose game is not running
// ("MODPACK_UPDATE_RUNNING"). After a rollback the plan cache is deleted and the instance list
// refreshed.
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> rollback_modpack_update(shell::AppHandle app,
                                                                                       std::string instance_id);

}  // namespace olvex::instance::modpack_update::commands
