#include "instance/modpack_update/sources/campus_project.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_update::sources {

namespace net = tasks::net;
using utils::OlvexError;

namespace {

using ProjectAnswer = utils::Result<std::optional<CampusProject>, OlvexError>;

OlvexError line_gone() { return OlvexError(olvex_message(InstanceError::ModpackUpdateLineGone)); }

std::optional<json::Value> detail_of(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* detail = parsed->find("detail");
  if (detail == nullptr) return std::nullopt;
  return *detail;
}

}  // namespace

std::optional<CampusProject> find_campus_project(std::span<const CampusProject> listing, std::string_view key) {
  if (key.empty()) return std::nullopt;
  const bool digits = std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error == std::errc() && end == key.data() + key.size()) {
      auto found = std::find_if(listing.begin(), listing.end(), [&](const CampusProject& p) { return p.id == id; });
      if (found == listing.end()) return std::nullopt;
      return *found;
    }
  }
  auto found = std::find_if(listing.begin(), listing.end(), [&](const CampusProject& p) { return p.slug == key; });
  if (found == listing.end()) return std::nullopt;
  return *found;
}

bool is_missing_project_response(std::uint16_t status, const std::optional<json::Value>& detail) {
  return status == 404 && detail && detail->is_string() && detail->as_string() == kMissingProjectDetail;
}

RemoteStatus match_campus_line(std::span<const CampusLine> lines, const InstanceOrigin& origin) {
  const std::optional<std::string_view> loader = campus_loader_name(origin.loader_type);
  if (!loader) return RemoteStatus{RemoteStatus::Kind::NoLine, {}, {}};
  for (const CampusLine& line : lines) {
    if (line.game_version != origin.game_version || utils::full_lowercase(line.loader_type) != *loader) continue;
    std::string id = std::to_string(line.id);
    if (id == origin.version_id) return RemoteStatus{RemoteStatus::Kind::UpToDate, {}, {}};
    return RemoteStatus{RemoteStatus::Kind::Available, std::move(id), line.version_number};
  }
  return RemoteStatus{RemoteStatus::Kind::NoLine, {}, {}};
}

boost::asio::awaitable<ProjectAnswer> fetch_campus_project(shell::AppHandle app, std::string key,
                                                           const runtime::Clock& clock) {
  if (std::optional<CampusListing> listing = read_campus_listing(clock.now())) {
    // The listing is shared: a priming or clearing meanwhile leaves this copy alone.
    const std::vector<CampusProject>& projects = **listing;
    if (auto found = find_campus_project(projects, key)) co_return std::optional<CampusProject>(std::move(*found));
  }
  // The key comes from the instance's file: one path segment, so it cannot name another resource.
  const std::optional<std::string> segment = utils::url::encode_path_segment(key);
  if (!segment) co_return utils::fail(line_gone());
  auto client = campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  auto url = utils::url::Url::parse(modpack_api_base() + "/projects/" + *segment);
  if (!url) co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "").to_string()));
  auto response = co_await client->send(net::Request::get(*url));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  if (response->status() == 404) {
    auto body = co_await response->read_all(net::kJsonBodyLimit);
    const std::optional<json::Value> detail = body ? detail_of(*body) : std::nullopt;
    if (is_missing_project_response(404, detail)) co_return std::optional<CampusProject>();
    co_return utils::fail(line_gone());
  }
  if (auto status = response->error_for_status(); !status) co_return utils::fail(OlvexError(status.error().to_string()));
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  CampusProject project;
  if (!codec::decode_text(*body, project)) {
    const std::string answered = response->url().text();
    co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Decode, answered, "").to_string()));
  }
  co_return std::optional<CampusProject>(std::move(project));
}

boost::asio::awaitable<utils::Result<std::vector<CampusProject>, OlvexError>> fetch_campus_listing(shell::AppHandle app) {
  auto client = campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  auto url = utils::url::Url::parse(modpack_api_base() + "/projects");
  if (!url) co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "").to_string()));
  auto response = co_await client->send(net::Request::get(*url));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  if (auto status = response->error_for_status(); !status) co_return utils::fail(OlvexError(status.error().to_string()));
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  std::vector<CampusProject> projects;
  if (!codec::decode_text(*body, projects)) {
    const std::string answered = response->url().text();
    co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Decode, answered, "").to_string()));
  }
  co_return projects;
}

}  // namespace olvex::instance::modpack_update::sources
