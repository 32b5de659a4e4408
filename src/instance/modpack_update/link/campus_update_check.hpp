#pragma once
// The cheap update check of a linked instance: is a newer version of its modpack there, and
// which. A channel-linked instance is answered from its project record alone (the primed listing
// or one small request); every other origin through the update-source resolution, of which only
// the identity is kept.

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// An instance without origin has nothing to look up: UpToDate. Errors: those of
// fetch_campus_project and of the update-source resolution, unchanged.
boost::asio::awaitable<utils::Result<RemoteStatus, utils::OlvexError>> check_remote_update(
    shell::AppHandle app, Instance instance, const runtime::Clock& clock = runtime::real_clock());

}  // namespace olvex::instance::modpack_update::sources
