/*
 * Decides by host name whether a URL belongs to the mirror, and swaps hosts between the CDNs and
 * the mirror. The text overload parses and passes on to the URL overload. The rewrite replaces
 * only the host; away from the mirror, the path prefix tells which CDN to choose.
 */
#include "tasks/net/mcim.hpp"

namespace olvex::tasks::net {

bool is_mcim_url(std::string_view url, const utils::addresses::Endpoints& table) {
  auto parsed = utils::url::Url::parse(url);
  return parsed && is_mcim_url(*parsed, table);
}

bool is_mcim_url(const utils::url::Url& url, const utils::addresses::Endpoints& table) {
  if (!url.has_host() || url.host().empty()) return false;
  const std::string& host = url.host();
  const std::string& domain = table.mcim_domain;
  if (host == domain) return true;
  // The character before the suffix must be a dot: for the domain "b.c", "a.b.c" matches and
  // "ab.c" does not. The size test comes first so that the index cannot wrap below zero.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::optional<utils::url::Url> rewrite_cdn_url_to_mcim(const utils::url::Url& url, McimDirection direction,
                                                       const utils::addresses::Endpoints& table) {
  if (url.scheme() != "https" || !url.has_host()) return std::nullopt;
  std::optional<std::string> host;
  if (direction == McimDirection::ToMirror) {
    if (url.host() == table.curseforge_cdn_host || url.host() == table.modrinth_cdn_host) host = table.mcim_host;
  } else if (url.host() == table.mcim_host) {
    if (url.path().starts_with("/data/")) {
      host = table.modrinth_cdn_host;
    } else if (url.path().starts_with("/files/")) {
      host = table.curseforge_cdn_host;
    }
  }
  if (!host) return std::nullopt;
  auto moved = url.with_host(*host);
  if (!moved) return std::nullopt;
  return std::move(moved).value();
}

}  // namespace olvex::tasks::net
