#pragma once
// Where a new instance's version JSON and client jar are fetched from: one address per download
// source in the configured order (the official one, or the mirror's "version/<id>/json" and
// "version/<id>/client", the game version percent-encoded as one path segment), each address
// once.

#include <filesystem>
#include <string_view>
#include <vector>

#include "instance/version/client_info.hpp"
#include "instance/version/manifest.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::commands {

// "CLIENT_JSON_PARSE_ERROR" when the game's url does not parse or its id cannot be a path
// segment; the mirror's "NO_DOWNLOAD_API" or URL error text otherwise. An empty order gives the
// game's url alone.
utils::Result<std::vector<utils::url::Url>, utils::OlvexError> version_json_candidates(
    const version::GameClientResourceInfo& game, const tasks::net::SourcePriority& order,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// The client jar's download to `dest`: the object store's "/v1/objects/<sha1>/client.jar" or the
// mirror's address per source, then the version JSON's own url, with its SHA-1 (none when
// empty), resumable, 10 attempts. "CLIENT_JSON_PARSE_ERROR" without a "client" download or with
// an address that does not parse.
utils::Result<tasks::net::DownloadParam, utils::OlvexError> client_jar_download(
    const version::McClientInfo& client, std::string_view game_id, const tasks::net::SourcePriority& order,
    std::filesystem::path dest, const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::instance::commands
