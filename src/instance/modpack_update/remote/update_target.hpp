#pragma once
// The newest version of the modpack an instance follows, as an update target: for a channel
// project the latest version of the instance's line, for a CurseForge or Modrinth pack the
// platform's newer file; none when the instance has it already or follows a local archive.
// Also the remote modpack of the channel version an instance has installed.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// The remote modpack of the version the instance has installed, named by its origin's
// `versionId` (a signed 64-bit decimal, else "MODPACK_UPDATE_REMOTE_INVALID" before any
// request): the version is always asked of the channel again ("MODPACK_UPDATE_PACK_UNAVAILABLE"
// when it is gone, cached or not) and prepared under the id text as stored.
boost::asio::awaitable<utils::Result<RemoteModpack, utils::OlvexError>> fetch_remote_version(
    shell::AppHandle app, InstanceOrigin origin, std::filesystem::path instance_dir, std::string instance_name);

// A line the channel no longer has gives "MODPACK_UPDATE_LINE_GONE"; a loader the channel has
// no lines for gives "MODPACK_UPDATE_UNSUPPORTED" before any request.
boost::asio::awaitable<utils::Result<std::optional<UpdateSource>, utils::OlvexError>> remote_update_source(
    shell::AppHandle app, InstanceOrigin origin);

}  // namespace olvex::instance::modpack_update::sources
