#pragma once
// The publish pages' view of the channel's projects: the listing with its lines and what a
// recommendation slot points to (anonymous reads), and the deletion of a project, which only an
// administrator may ask for and which carries the member's bearer token. None of them stores or
// changes anything locally (the token renewal aside).

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/project_records.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::commands {

// In the service's order. A body that does not read as projects answers the JSON reader's
// text; a refusal the service's message.
boost::asio::awaitable<utils::Result<std::vector<CampusProjectPage>, utils::OlvexError>> list_campus_modpack_projects(
    shell::AppHandle app);

// None when the service has no recommendation for the slot (404). A slot that cannot be one
// path segment ("", ".", "..") is "MODPACK_UPDATE_UNSUPPORTED" before any request.
boost::asio::awaitable<utils::Result<std::optional<CampusRecommendationPage>, utils::OlvexError>>
fetch_campus_modpack_recommendation(shell::AppHandle app, std::string slot);

// Administrators only, tested before any request; the project goes into the path as one
// percent-encoded segment ("MODPACK_UPDATE_UNSUPPORTED" for "", "." and "..").
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> delete_campus_modpack_project(shell::AppHandle app,
                                                                                           PublisherAccess access,
                                                                                           std::string project);

}  // namespace olvex::instance::modpack_publish::commands
