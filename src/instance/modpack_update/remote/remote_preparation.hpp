#pragma once
// Turning the resolved target of an update into the one checked remote modpack that planning,
// applying, campus installs and publishing work from: a channel version validated with its pack
// locator, or a modpack archive (staged from the user's disk, or downloaded from its platform
// into the update workspace under its SHA-1 and verified) read and listed. The result is kept
// in the remote cache, so a second preparation of the same version sends no request and reads
// no archive; a cached or fresh result alike must then belong to the instance's line and pass
// the structural checks.
//
// Callers hold the instance's modpack operation lock: two preparations of one instance would
// write the same cache file.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::remote {

// Errors: a file fault text when the remote folder cannot be made; "MODPACK_UPDATE_REMOTE_INVALID"
// for a target of no kind, an archive SHA-1 that is not 40 hexadecimal digits, a refused channel
// manifest, or a staged archive that cannot be read or hashes to another SHA-1;
// "MODPACK_UPDATE_LINE_MISMATCH" for another game version (or loader, once the instance holds
// a version of its origin); otherwise the text of the failing download, reader or check.
boost::asio::awaitable<utils::Result<sources::RemoteModpack, utils::OlvexError>> prepare_remote_archive(
    shell::AppHandle app, InstanceOrigin origin, std::filesystem::path instance_dir, std::string instance_name,
    sources::UpdateSource target);

}  // namespace olvex::instance::modpack_update::remote
