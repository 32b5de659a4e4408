#pragma once
// Which download addresses of a Modrinth pack point outside the hosts the launcher trusts for
// pack files, so that the pages can tell the user before an import fetches from elsewhere.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::instance::modpack_update {

struct ModrinthFile;

// Modrinth's file CDN, GitHub, GitHub's raw content and GitLab, in the form a URL parser gives
// a host: lower-case, no trailing dot.
inline constexpr std::array<std::string_view, 4> kDownloadAllowlistHosts = {
    "cdn.modrinth.com",
    "github.com",
    "raw.githubusercontent.com",
    "gitlab.com",
};

// An address is allowed only as an absolute "https" URL whose host, as a WHATWG URL parser
// serialises it (scheme and domain lower-cased, percent escapes of the host decoded, names
// outside ASCII mapped to their ASCII form), is one of the hosts above. An IP address never
// is; port, user information, path, query and fragment do not matter. An address that does not
// parse is not allowed.
bool is_allowed_download(std::string_view address);

struct UnofficialDownloads {
  // Pack files with at least one address that is not allowed.
  std::uint64_t file_count = 0;
  // Every such address once, as written, in the order first met.
  std::vector<std::string> addresses;
  friend bool operator==(const UnofficialDownloads&, const UnofficialDownloads&) = default;
};
OLVEX_RECORD_DECLARE(UnofficialDownloads)

// Files the client does not use ("env.client" is "unsupported") and files without addresses
// are passed over.
UnofficialDownloads unofficial_downloads(std::span<const ModrinthFile> files);

}  // namespace olvex::instance::modpack_update
