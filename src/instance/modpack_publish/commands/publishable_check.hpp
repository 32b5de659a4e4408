#pragma once
// Whether an instance can be published at all, asked before the publish form is shown: an
// ordinary instance can; a MultiMC component instance ships its components from its component
// snapshot, which must then be readable. No request, no role test, nothing written.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::commands {

// "INSTANCE_NOT_FOUND_BY_ID", the poisoned-lock text, or "MODPACK_EXPORT_PROFILE_MISSING" for a
// component instance whose snapshot is missing, unreadable or not a snapshot.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> check_campus_modpack_publishable(shell::AppHandle app,
                                                                                              std::string instance_id);

}  // namespace olvex::instance::modpack_publish::commands
