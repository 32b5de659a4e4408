#pragma once
// The candidate sources of one download, in the order the attempt loop tries them: the
// download's URL and its fallbacks, each GitHub-hosted file preceded by its twin through the
// community GitHub proxy, and each CurseForge or Modrinth CDN file paired with its MCIM mirror
// twin in the order of the source priority (Official stands for the CDN side, BMCLAPIMirror for
// the mirror side). Repeats, by full URL text, are dropped.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

// The path of the community web service's GitHub proxy; the file's URL goes in "url".
inline constexpr std::string_view kGithubProxyPath = "/api/resource-acceleration/github/proxy";

// The GitHub download hosts of the table, matched exactly.
std::span<const std::string> github_download_hosts(
    const utils::addresses::Endpoints& table = utils::addresses::endpoints()) noexcept;

// An https URL whose host (without the port) is one of the table's GitHub download hosts.
bool is_github_download_url(const utils::url::Url& url,
                            const utils::addresses::Endpoints& table = utils::addresses::endpoints()) noexcept;

// The URL through the community GitHub proxy: the proxy endpoint with "?url=" and the URL's
// text form-urlencoded. None while the community service has no address.
std::optional<utils::url::Url> github_proxy_url(
    const utils::url::Url& url, const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// Never fails and reads nothing but the endpoints table.
std::vector<utils::url::Url> expand_download_sources(
    const DownloadParam& param, std::span<const SourceType> priority,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::tasks::net
