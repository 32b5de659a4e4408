#include "instance/commands/instance_creation_sources.hpp"

#include <algorithm>
#include <optional>

#include "instance/models/instance_error.hpp"
#include "instance/version/download_plan.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::commands {

namespace net = tasks::net;
using utils::OlvexError;
using utils::url::Url;

namespace {

OlvexError parse_error() { return OlvexError(InstanceError::ClientJsonParseError); }

void add_once(std::vector<Url>& list, Url url) {
  const bool known = std::any_of(list.begin(), list.end(), [&](const Url& u) { return u.text() == url.text(); });
  if (!known) list.push_back(std::move(url));
}

// The mirror's "version/<game>/<leaf>" under its launcher base.
utils::Result<Url, OlvexError> mirror_address(std::string_view game_id, std::string_view leaf,
                                              const utils::addresses::Endpoints& table) {
  auto base = net::get_download_api(net::SourceType::BMCLAPIMirror, net::ResourceType::Launcher, table);
  if (!base) return utils::fail(OlvexError(std::move(base).error()));
  const auto segment = utils::url::encode_path_segment(game_id);
  if (!segment) return utils::fail(parse_error());
  auto joined = base->join("version/" + *segment + "/" + std::string(leaf));
  if (!joined) return utils::fail(OlvexError(olvex_message(joined.error())));
  return std::move(joined).value();
}

}  // namespace

utils::Result<std::vector<Url>, OlvexError> version_json_candidates(const version::GameClientResourceInfo& game,
                                                                    const net::SourcePriority& order,
                                                                    const utils::addresses::Endpoints& table) {
  auto own = Url::parse(game.url);
  if (!own) return utils::fail(parse_error());
  std::vector<Url> list;
  for (net::SourceType source : order) {
    if (source == net::SourceType::Official) {
      add_once(list, *own);
      continue;
    }
    auto mirror = mirror_address(game.id, "json", table);
    if (!mirror) return utils::fail(std::move(mirror).error());
    add_once(list, std::move(*mirror));
  }
  if (list.empty()) list.push_back(std::move(*own));
  return list;
}

utils::Result<net::DownloadParam, OlvexError> client_jar_download(const version::McClientInfo& client,
                                                                  std::string_view game_id,
                                                                  const net::SourcePriority& order,
                                                                  std::filesystem::path dest,
                                                                  const utils::addresses::Endpoints& table) {
  const version::DownloadsValue* jar = client.downloads.find("client");
  if (jar == nullptr) return utils::fail(parse_error());
  auto own = Url::parse(jar->url);
  if (!own) return utils::fail(parse_error());
  // Without a SHA-1 the object store has nothing to name; the other addresses still serve.
  std::optional<Url> official;
  if (!jar->sha1.empty()) {
    const auto sha1 = utils::url::encode_path_segment(jar->sha1);
    if (!sha1) return utils::fail(parse_error());
    std::string origin = table.mojang_objects;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    auto parsed = Url::parse(origin + "/v1/objects/" + *sha1 + "/client.jar");
    if (!parsed) return utils::fail(parse_error());
    official = std::move(parsed).value();
  }
  std::vector<Url> list;
  for (net::SourceType source : order) {
    if (source == net::SourceType::Official) {
      if (official) add_once(list, *official);
      continue;
    }
    auto mirror = mirror_address(game_id, "client", table);
    if (!mirror) return utils::fail(std::move(mirror).error());
    add_once(list, std::move(*mirror));
  }
  add_once(list, std::move(*own));
  auto param = version::vanilla_download_param(std::move(list), std::move(dest), jar->sha1);
  if (!param) return utils::fail(OlvexError(std::move(param).error()));
  return std::move(param).value();
}

}  // namespace olvex::instance::commands
