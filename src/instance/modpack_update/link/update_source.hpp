#pragma once
// What every update command needs before it plans or applies anything for a linked instance:
// the baseline of what the installed version shipped, refused when it belongs to another link,
// and the source an update would install.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The instance's baseline when it is schema 1 and records the link's platform, project and
// installed version; every other case, an unreadable file included, is
// "MODPACK_UPDATE_BASELINE_MISSING".
boost::asio::awaitable<utils::Result<ModpackBaseline, utils::OlvexError>> require_modpack_baseline(LinkedInstance link);

using UpdateSourceAnswer = utils::Result<std::optional<sources::UpdateSource>, utils::OlvexError>;

// A staged local archive first; otherwise the platform's newer file, or the latest version of
// the link's line on the channel (remote_update_source); none when the installed version is
// current or a local archive has nothing staged.
boost::asio::awaitable<UpdateSourceAnswer> resolve_update_source(shell::AppHandle app, LinkedInstance link);

}  // namespace olvex::instance::modpack_update
