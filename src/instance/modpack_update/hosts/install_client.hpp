#pragma once
// The campus install's client readiness step, called once by the install's apply phase: waits
// for the shared game-client task group (or for the install to be cancelled), writes the loader
// kind the install settled into the instance's origin, rebuilds the instance map so the version
// files the group left are read and unified again, and refuses an instance whose game runs.
// There is no time limit. Nothing is written before the wait ends, so a step dropped while it
// waits leaves the instance untouched.

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// Errors: the group's failure text; "MODPACK_INSTALL_INTERRUPTED" (cancelled while waiting);
// the instance lookup's error; the read or write error of "olvexcfg.json"; the poisoned-lock
// text of the instance map; "MODPACK_UPDATE_RUNNING". The context is lent by the install job
// and must outlive the step.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> prepare_install_client(const ModpackJobContext& context);

}  // namespace olvex::instance::modpack_update
