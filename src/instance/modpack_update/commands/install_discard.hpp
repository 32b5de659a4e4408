#pragma once
// Giving up a campus modpack install of one instance: a running install is asked to stop (and
// waited for, up to 300 tries 100 ms apart), an interrupted apply is repaired, and then either
// the install's leftovers in the update work directory are removed (an instance that carries a
// version, or has no link) or, for an instance that never received a version, the instance
// itself is deleted after every download still working for it is stopped. Links are never
// followed: a link is removed as itself, its target kept. Only an instance folder that is one
// entry of a configured game directory's "versions" folder is touched.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

inline constexpr int kDiscardRegisterAttempts = 300;
inline constexpr std::chrono::milliseconds kDiscardRegisterPause{100};

// null, or: "INSTANCE_NOT_FOUND_BY_ID", "MODPACK_UPDATE_BUSY" (another job, a committing
// install, an install that keeps its registration, a download that survived the cancel),
// the registry's lock text, "MODPACK_UPDATE_UNSUPPORTED" (no record, or a folder outside a
// game directory's "versions"), the operation lock's error, "MODPACK_UPDATE_RUNNING", the
// recovery's error, a removal's file error text, the deletion's error. `sleeper` null is the
// task monitor's.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> discard_campus_modpack_install(
    shell::AppHandle app, std::string instance_id, runtime::Sleeper* sleeper = nullptr);

// discard_campus_modpack_install (spawned).
void register_install_discard_command(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
