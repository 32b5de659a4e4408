#pragma once
// The MCIM mirror of the CurseForge and Modrinth CDNs: recognising its URLs and making a URL's
// twin on the other side. Host names come from the endpoints table.

#include <optional>
#include <string_view>

#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

enum class McimDirection { ToMirror, FromMirror };

// The host is the MCIM domain or one of its subdomains; false for text that does not parse.
bool is_mcim_url(std::string_view url, const utils::addresses::Endpoints& table = utils::addresses::endpoints());
// The same for a URL already parsed (a download asks once per request).
bool is_mcim_url(const utils::url::Url& url, const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// Toward the mirror: a CurseForge or Modrinth CDN URL on the mirror host. Away from it: a
// mirror URL under "/data/" on the Modrinth CDN, under "/files/" on the CurseForge CDN. Only
// https URLs qualify; anything else has no twin.
std::optional<utils::url::Url> rewrite_cdn_url_to_mcim(
    const utils::url::Url& url, McimDirection direction,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::tasks::net
