#include "tasks/net/source_expansion.hpp"

#include <string>

#include "tasks/net/mcim.hpp"

namespace olvex::tasks::net {
namespace {

using utils::url::Url;

// The lists hold a handful of URLs: a linear search is the cheapest check.
void append_unique(std::vector<Url>& list, Url url) {
  for (const Url& kept : list) {
    if (kept.text() == url.text()) return;
  }
  list.push_back(std::move(url));
}

// Appends the URL's group in priority order: itself alone, or its CDN and mirror sides.
void append_mirror_group(std::vector<Url>& list, const Url& url, std::span<const SourceType> priority,
                         const utils::addresses::Endpoints& table) {
  if (priority.empty()) return append_unique(list, url);
  std::optional<Url> cdn_side;
  std::optional<Url> mirror_side;
  if (auto twin = rewrite_cdn_url_to_mcim(url, McimDirection::ToMirror, table)) {
    cdn_side = url;
    mirror_side = std::move(*twin);
  } else if (auto back = rewrite_cdn_url_to_mcim(url, McimDirection::FromMirror, table)) {
    cdn_side = std::move(*back);
    mirror_side = url;
  } else {
    return append_unique(list, url);
  }
  for (const SourceType source : priority) {
    append_unique(list, source == SourceType::BMCLAPIMirror ? *mirror_side : *cdn_side);
  }
}

}  // namespace

std::span<const std::string> github_download_hosts(const utils::addresses::Endpoints& table) noexcept {
  return table.github_download_hosts;
}

bool is_github_download_url(const Url& url, const utils::addresses::Endpoints& table) noexcept {
  if (url.scheme() != "https" || !url.has_host()) return false;
  for (const std::string& host : table.github_download_hosts) {
    if (url.host() == host) return true;
  }
  return false;
}

std::optional<Url> github_proxy_url(const Url& url, const utils::addresses::Endpoints& table) {
  if (!table.community_web) return std::nullopt;
  std::string_view origin = *table.community_web;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  auto proxied = Url::parse(std::string(origin) + std::string(kGithubProxyPath) + "?url=" +
                            utils::url::form_urlencode(url.text()));
  if (!proxied) return std::nullopt;
  return std::move(proxied).value();
}

std::vector<Url> expand_download_sources(const DownloadParam& param, std::span<const SourceType> priority,
                                         const utils::addresses::Endpoints& table) {
  // Each direct source (a GitHub download's proxy before it) in turn, each followed by its
  // mirror group; a URL met again adds nothing, so a direct source named twice counts once.
  std::vector<Url> candidates;
  const auto add_with_proxy = [&](const Url& url) {
    if (is_github_download_url(url, table)) {
      if (auto proxied = github_proxy_url(url, table)) append_mirror_group(candidates, *proxied, priority, table);
    }
    append_mirror_group(candidates, url, priority, table);
  };
  add_with_proxy(param.src);
  for (const Url& fallback : param.transfer_options.fallback_sources) add_with_proxy(fallback);
  return candidates;
}

}  // namespace olvex::tasks::net
