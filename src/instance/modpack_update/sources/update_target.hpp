#pragma once
// The newest version of the modpack an instance follows, as an update target: for a channel
// project the latest version of the instance's line, for a CurseForge or Modrinth pack the
// platform's newer file; none when the instance has it already or follows a local archive.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// A line the channel no longer has gives "MODPACK_UPDATE_LINE_GONE"; a loader the channel has
// no lines for gives "MODPACK_UPDATE_UNSUPPORTED" before any request.
boost::asio::awaitable<utils::Result<std::optional<UpdateSource>, utils::OlvexError>> remote_update_source(
    shell::AppHandle app, InstanceOrigin origin);

}  // namespace olvex::instance::modpack_update::sources
