#pragma once
// A channel project as the update check reads it: from the primed project listing while that is
// fresh and holds the project, otherwise by one request for the project itself, with the
// service's "project does not exist" answer told apart from a failure; and the instance's line
// among the project's lines.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_manifest.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// The detail of the service's 404 for a project it does not have ("the modpack does not exist").
inline constexpr std::string_view kMissingProjectDetail = "整合包不存在";

// What the update check learns of a project or line.
struct RemoteStatus {
  enum class Kind { Available, UpToDate, NoLine, ProjectGone };
  Kind kind = Kind::UpToDate;
  std::string version_id;  // Available only
  std::string label;       // Available only
  friend bool operator==(const RemoteStatus&, const RemoteStatus&) = default;
};

// The project, or none when the service says it does not exist. The listing is read at
// `clock.now()`; the answer of a request is not put into it. Errors: the HTTP client's texts
// (transport, status 400 to 599 other than 404, an answer that does not read as a project),
// "MODPACK_UPDATE_LINE_GONE" for any other 404 and for a key that cannot be a path step.
boost::asio::awaitable<utils::Result<std::optional<CampusProject>, utils::OlvexError>> fetch_campus_project(
    shell::AppHandle app, std::string key, const runtime::Clock& clock = runtime::real_clock());

// The service's whole project listing ("/projects" under the modpack API base). Errors: the
// HTTP client's texts (transport, status 400 to 599, an answer that is not an array of
// projects).
boost::asio::awaitable<utils::Result<std::vector<CampusProject>, utils::OlvexError>> fetch_campus_listing(
    shell::AppHandle app);

// A key of ASCII digits that fits a signed 64-bit number matches by id only; any other non-empty
// key matches a slug byte for byte. The first match wins.
std::optional<CampusProject> find_campus_project(std::span<const CampusProject> listing, std::string_view key);

// Status 404 with the detail exactly the missing-project text.
bool is_missing_project_response(std::uint16_t status, const std::optional<json::Value>& detail);

// The first line of the origin's game version whose loader name, lower-cased, is the channel
// name of the origin's loader: UpToDate when its id text is the installed version id, else
// Available with that id and the line's label; NoLine without such a line or channel name.
RemoteStatus match_campus_line(std::span<const CampusLine> lines, const InstanceOrigin& origin);

}  // namespace olvex::instance::modpack_update::sources
