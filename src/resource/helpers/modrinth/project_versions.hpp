#pragma once
// The least of the Modrinth client that the loaders need: a project's versions for a loader and
// game versions, from the official API ("/v2") or the MCIM mirror ("/modrinth/v2"), in the order
// of the resource download strategy, a failing source logged and the next one tried. The
// versions become packs, one per game version they name, the highest game version first.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/launcher_config.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modrinth {

inline constexpr std::string_view kLogTarget = "app_lib::resource::helpers::modrinth";

struct OtherResourceVersionPackQuery {
  std::string resource_id;
  std::string mod_loader;  // "All" sends no loader filter
  std::vector<std::string> game_versions;  // empty, or "All" first, sends no game-version filter
};

struct OtherResourceFileInfo {
  std::string release_type;
  std::string file_date;
  std::string download_url;
  std::string sha1;
  std::string file_name;
  friend bool operator==(const OtherResourceFileInfo&, const OtherResourceFileInfo&) = default;
};

struct OtherResourceVersionPack {
  std::string name;
  std::vector<OtherResourceFileInfo> items;
  friend bool operator==(const OtherResourceVersionPack&, const OtherResourceVersionPack&) = default;
};

// "/project/<id>/version?loaders=[...]&game_versions=[...]" below a source's API base.
utils::Result<utils::url::Url, std::string> project_versions_url(tasks::net::SourceType source,
                                                                 const OtherResourceVersionPackQuery& query);

// The packs of a version list answer; "PARSE_ERROR" for a body that does not read.
utils::Result<std::vector<OtherResourceVersionPack>, utils::OlvexError> packs_from_versions(std::string_view body);

// The sources in the order of the "download.resource" strategy; all failed: the last failure's
// code ("NETWORK_ERROR", "PARSE_ERROR").
boost::asio::awaitable<utils::Result<std::vector<OtherResourceVersionPack>, utils::OlvexError>>
modrinth_project_versions(launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client,
                          OtherResourceVersionPackQuery query);

}  // namespace olvex::resource::helpers::modrinth
