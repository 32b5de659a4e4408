#include "instance/modpack_update/sources/channel_client.hpp"

#include "launcher_config/launcher_config.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/configured_clients.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::modpack_update::sources {

namespace net = tasks::net;
using utils::OlvexError;

OLVEX_RECORD_DEFINE(CampusVersion, "CampusVersion", Lenient, field("id", &CampusVersion::id, Required),
                    field("version_number", &CampusVersion::version_number, Required),
                    field("game_version", &CampusVersion::game_version, Required),
                    field("loader_type", &CampusVersion::loader_type, Required),
                    field("loader_version", &CampusVersion::loader_version, Required),
                    field("manifest", &CampusVersion::manifest, Required));

std::optional<std::string_view> campus_loader_name(ModLoaderType loader) noexcept {
  switch (loader) {
    case ModLoaderType::Unknown: return "vanilla";
    case ModLoaderType::Fabric: return "fabric";
    case ModLoaderType::Forge: return "forge";
    case ModLoaderType::LegacyForge: return "legacyforge";
    case ModLoaderType::NeoForge: return "neoforge";
    case ModLoaderType::LiteLoader:
    case ModLoaderType::Quilt: return std::nullopt;
  }
  return std::nullopt;
}

std::string modpack_api_base() {
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  const std::string origin = table.community_web.value_or(std::string(utils::addresses::kCommunityWebAddress));
  return utils::addresses::endpoint_url(origin, "/api/modpacks");
}

std::string campus_version_path(std::int64_t version_id) { return "/versions/" + std::to_string(version_id); }

std::optional<std::string> campus_line_path(std::string_view project, std::string_view game_version,
                                            std::string_view loader_name) {
  auto project_segment = utils::url::encode_path_segment(project);
  auto game_segment = utils::url::encode_path_segment(game_version);
  auto loader_segment = utils::url::encode_path_segment(loader_name);
  if (!project_segment || !game_segment || !loader_segment) return std::nullopt;
  return "/projects/" + *project_segment + "/lines/" + *game_segment + "/" + *loader_segment;
}

utils::Result<net::HttpClient, OlvexError> campus_http_client(const shell::AppHandle& app) {
  if (auto* campus = app.try_state<net::CampusClient>()) return campus->client;
  std::optional<net::ClientSettings> settings;
  if (auto* config = app.try_state<launcher_config::ManagedLauncherConfig>()) {
    settings = net::client_settings_from_config(*config);
  }
  auto built = net::build_shared_client(app.runtime().executor(), settings, net::SharedClientKind::Campus);
  if (!built) return utils::fail(OlvexError(built.error().to_string()));
  return std::move(built).value();
}

json::JsonResult<CampusVersion> read_campus_version(std::string_view body) {
  CampusVersion version;
  OLVEX_CHECK(codec::decode_text(body, version));
  return version;
}

boost::asio::awaitable<utils::Result<std::optional<CampusVersion>, OlvexError>> fetch_campus_version(
    shell::AppHandle app, std::string path) {
  auto client = campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  const std::string text = modpack_api_base() + path;
  auto url = utils::url::Url::parse(text);
  if (!url) {
    co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "").to_string()));
  }
  auto response = co_await client->send(net::Request::get(*url));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  if (response->status() == 404) co_return std::optional<CampusVersion>();
  if (auto status = response->error_for_status(); !status) co_return utils::fail(OlvexError(status.error().to_string()));
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  auto version = read_campus_version(*body);
  if (!version) {
    const std::string answered = response->url().text();
    co_return utils::fail(OlvexError(net::HttpError::make(net::HttpErrorKind::Decode, answered, "").to_string()));
  }
  co_return std::optional<CampusVersion>(std::move(version).value());
}

}  // namespace olvex::instance::modpack_update::sources
