#include "resource/helpers/modrinth/project_versions.hpp"

#include <algorithm>
#include <map>

#include "resource/helpers/loader_meta/meta_fetch.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/endpoints.hpp"
#include "utils/codec/record.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/version_order.hpp"

namespace olvex::resource::helpers::modrinth {

namespace net = tasks::net;
using utils::OlvexError;
using utils::ResourceError;

namespace {

struct ModrinthHashes {
  std::string sha1;
};
OLVEX_RECORD_DEFINE(ModrinthHashes, "ModrinthHashes", Lenient, field("sha1", &ModrinthHashes::sha1, Defaulted));

struct ModrinthFile {
  ModrinthHashes hashes;
  std::string url;
  std::string filename;
};
OLVEX_RECORD_DEFINE(ModrinthFile, "ModrinthFile", Lenient, field("hashes", &ModrinthFile::hashes, Defaulted),
                    field("url", &ModrinthFile::url, Required), field("filename", &ModrinthFile::filename, Required));

struct ModrinthVersion {
  std::vector<std::string> game_versions;
  std::string version_type;
  std::string date_published;
  std::vector<ModrinthFile> files;
};
OLVEX_RECORD_DEFINE(ModrinthVersion, "ModrinthVersion", Lenient,
                    field("game_versions", &ModrinthVersion::game_versions, Required),
                    field("version_type", &ModrinthVersion::version_type, Required),
                    field("date_published", &ModrinthVersion::date_published, Required),
                    field("files", &ModrinthVersion::files, Required));

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string quoted_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ",";
    out += "\"" + values[i] + "\"";
  }
  return out + "]";
}

}  // namespace

utils::Result<utils::url::Url, std::string> project_versions_url(net::SourceType source,
                                                                 const OtherResourceVersionPackQuery& query) {
  const net::Endpoints& table = net::endpoints();
  const std::string base = source == net::SourceType::Official ? table.modrinth_api + "/v2/"
                                                               : "https://" + table.mcim_host + "/modrinth/v2/";
  auto id = utils::url::encode_path_segment(query.resource_id);
  if (!id) return utils::fail(std::string("INVALID_SOURCE_PATH"));
  std::string text = base + "project/" + *id + "/version";
  std::vector<std::string> params;
  if (query.mod_loader != "All") {
    params.push_back("loaders=" + utils::url::form_urlencode("[\"" + lower_ascii(query.mod_loader) + "\"]"));
  }
  if (!query.game_versions.empty() && query.game_versions.front() != "All") {
    params.push_back("game_versions=" + utils::url::form_urlencode(quoted_list(query.game_versions)));
  }
  for (std::size_t i = 0; i < params.size(); ++i) text += (i == 0 ? "?" : "&") + params[i];
  auto url = utils::url::Url::parse(text);
  if (!url) return utils::fail(std::string(utils::url::error_text(url.error())));
  return std::move(url).value();
}

utils::Result<std::vector<OtherResourceVersionPack>, OlvexError> packs_from_versions(std::string_view body) {
  std::vector<ModrinthVersion> versions;
  if (!codec::decode_text(body, versions)) return utils::fail(OlvexError(ResourceError::ParseError));
  std::vector<OtherResourceVersionPack> packs;
  for (const ModrinthVersion& version : versions) {
    for (const std::string& game : version.game_versions) {
      auto pack = std::find_if(packs.begin(), packs.end(), [&](const auto& p) { return p.name == game; });
      if (pack == packs.end()) pack = packs.insert(packs.end(), OtherResourceVersionPack{game, {}});
      for (const ModrinthFile& file : version.files) {
        pack->items.push_back(
            OtherResourceFileInfo{version.version_type, version.date_published, file.url, file.hashes.sha1, file.filename});
      }
    }
  }
  std::stable_sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) {
    return utils::compare_versions_newest_first(a.name, b.name) < 0;
  });
  return packs;
}

boost::asio::awaitable<utils::Result<std::vector<OtherResourceVersionPack>, OlvexError>> modrinth_project_versions(
    launcher_config::ManagedLauncherConfig& config, net::HttpClient client, OtherResourceVersionPackQuery query) {
  net::SourcePriority sources;
  {
    auto locked = config.lock();
    if (!locked) co_return utils::fail(OlvexError(locked.error()));
    sources = net::source_priority_from_config_2(**locked);
  }
  OlvexError last(ResourceError::NetworkError);
  for (net::SourceType source : sources) {
    auto url = project_versions_url(source, query);
    if (!url) co_return utils::fail(OlvexError(std::move(url).error()));
    auto body = co_await loader_meta::fetch_meta_body(client, *url);
    if (!body) {
      OLVEX_LOG_WARN(kLogTarget, "Modrinth request via {} failed: {}", net::source_type_name(source),
                     body.error() == loader_meta::FetchFailure::Network ? "NETWORK_ERROR" : "PARSE_ERROR");
      last = OlvexError(body.error() == loader_meta::FetchFailure::Network ? ResourceError::NetworkError
                                                                          : ResourceError::ParseError);
      continue;
    }
    auto packs = packs_from_versions(*body);
    if (packs) co_return std::move(*packs);
    OLVEX_LOG_WARN(kLogTarget, "Modrinth request via {} failed: {}", net::source_type_name(source), "PARSE_ERROR");
    last = std::move(packs).error();
  }
  co_return utils::fail(std::move(last));
}

}  // namespace olvex::resource::helpers::modrinth
