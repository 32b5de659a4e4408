#pragma once
// Small pieces the launcher's self-update takes from the configuration subsystem: the download
// addresses of a release asset and the checks its names and addresses pass before use.

#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
#include "utils/url/url.hpp"

namespace olvex::launcher_config {

// The "downloads" member of a release asset: absent members are empty, anything but a string
// (null included) fails the whole release answer.
struct LauncherAssetDownloads {
  std::string github;
  std::string mirror;
  friend bool operator==(const LauncherAssetDownloads&, const LauncherAssetDownloads&) = default;
};
OLVEX_RECORD_DECLARE(LauncherAssetDownloads)

json::JsonResult<LauncherAssetDownloads> launcher_asset_downloads_deserialize(std::string_view text);

// The URL when the text is an absolute https URL (the scheme in any case), else nothing.
std::optional<utils::url::Url> parse_https_url(std::string_view text);

// Whether the text can name one file inside a folder: not empty, no "/", "\" or NUL, not "."
// or "..", and no drive prefix (a letter and a colon) that Windows would read as a drive.
bool is_plain_file_name(std::string_view name);

}  // namespace olvex::launcher_config
