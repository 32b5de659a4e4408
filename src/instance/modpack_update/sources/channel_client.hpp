#pragma once
// The client of the community's modpack channel: one version answer by path, the records every
// update path shares (the version answer, the update target) and the channel's loader names.
// Every request goes to the modpack API base through the campus HTTP client; nothing is cached,
// retried or logged here.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_manifest.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// One version of a channel project; what its members must hold is checked by the manifest
// validation, not here.
struct CampusVersion {
  std::int64_t id = 0;
  std::string version_number;
  std::string game_version;
  std::string loader_type;
  std::string loader_version;
  CampusManifest manifest;
  friend bool operator==(const CampusVersion&, const CampusVersion&) = default;
};
OLVEX_RECORD_DECLARE(CampusVersion)

// The target of an update: a modpack archive (`url` empty for one staged from the user's
// disk), a channel version, or nothing.
struct UpdateSource {
  struct Archive {
    std::string url;
    std::string sha1;  // lower-case hexadecimal
    friend bool operator==(const Archive&, const Archive&) = default;
  };
  struct Channel {
    CampusVersion version;
    friend bool operator==(const Channel&, const Channel&) = default;
  };
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };

  std::string version_id;
  std::string label;
  std::variant<None, Archive, Channel> source;
  friend bool operator==(const UpdateSource&, const UpdateSource&) = default;
};

// "vanilla", "fabric", "forge", "legacyforge", "neoforge"; none for loaders the channel has no
// line for.
std::optional<std::string_view> campus_loader_name(ModLoaderType loader) noexcept;

// The community web service's address followed by "/api/modpacks" (without a trailing "/").
// A build without the service's address gets the placeholder, which never resolves.
std::string modpack_api_base();

// Request paths, with every variable segment percent-encoded so that an id or a game version
// cannot step to another resource. None when a segment cannot be a path step ("", ".", "..").
std::string campus_version_path(std::int64_t version_id);
std::optional<std::string> campus_line_path(std::string_view project, std::string_view game_version,
                                            std::string_view loader_name);

// The campus HTTP client of the managed state or, when none is registered, one built from the
// launcher configuration for this use (its failure carries the client's error text).
utils::Result<tasks::net::HttpClient, utils::OlvexError> campus_http_client(const shell::AppHandle& app);

// GET of the API base followed by `path` (which begins with "/"). None when the service
// answers 404, whatever the body; other failures carry the HTTP client's error text (status,
// transport, body, or an answer that does not read as a version).
boost::asio::awaitable<utils::Result<std::optional<CampusVersion>, utils::OlvexError>> fetch_campus_version(
    shell::AppHandle app, std::string path);

// A whole answer body read as one version, for the other channel requests that answer one.
json::JsonResult<CampusVersion> read_campus_version(std::string_view body);

}  // namespace olvex::instance::modpack_update::sources
