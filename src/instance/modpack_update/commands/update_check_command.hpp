#pragma once
// The update check of one instance: where it stands with its modpack channel, as the badge and
// buttons of the pages show it. It reads the record, a few workspace files and the channel's
// answer, takes no lock and starts no task; the only thing it may change is the link of an
// instance whose community project is gone, which it cuts.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/link/linked_instance.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// The first verdict that applies, in this order: installing (a campus install record), paused,
// needsRepair (not isolated, no matching baseline), waitingLoader, then the channel's answer
// (unknown, notFollowing after cutting the link of a vanished project, upToDate, available).
// With `scan_local` an up-to-date or available instance gets its count of local changes, and
// up to date with changes becomes localChanges. An instance that is not linked answers
// notFollowing, or available for a newer staged local archive; its scan is tried quietly.
// Errors: those of the instance lookup, and the text of a failed scan of a linked instance.
boost::asio::awaitable<utils::Result<UpdateCheckStatus, utils::OlvexError>> check_modpack_update(
    shell::AppHandle app, std::string instance_id, bool scan_local,
    const runtime::Clock& clock = runtime::real_clock());

void register_update_check_command(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
