#pragma once
// The records of a launcher update: what the community web service answers for its latest
// release (read only), and the release offer the update check answers to the pages, which they
// hand back to have it downloaded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_config/update_helpers.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::launcher_update {

// One downloadable file of a release. `sha256` is the file's digest when the service gives one;
// only a file with a digest can be installed.
struct LauncherReleaseAsset {
  std::string name;
  // "portable" or "setup" in any ASCII case; other kinds are read and never chosen.
  std::string kind;
  launcher_config::LauncherAssetDownloads downloads;
  std::optional<std::string> sha256;
  friend bool operator==(const LauncherReleaseAsset&, const LauncherReleaseAsset&) = default;
};
OLVEX_RECORD_DECLARE(LauncherReleaseAsset)

// The body of "/api/launcher/latest".
struct LauncherLatestRelease {
  std::string tag;
  std::string body;
  std::string published_at;
  std::vector<LauncherReleaseAsset> assets;
  friend bool operator==(const LauncherLatestRelease&, const LauncherLatestRelease&) = default;
};
OLVEX_RECORD_DECLARE(LauncherLatestRelease)

// The release offer. `version` "up2date": the launcher is current; empty: nothing to offer.
// Written with all six keys; read with the two addresses optional and any other key refused.
struct VersionMetaInfo {
  std::string version;
  std::string file_name;
  std::string release_notes;
  std::string published_at;
  std::string download_url;
  std::string fallback_download_url;
  friend bool operator==(const VersionMetaInfo&, const VersionMetaInfo&) = default;
};
OLVEX_RECORD_DECLARE(VersionMetaInfo)

inline constexpr std::string_view kUpToDate = "up2date";

// The whole answer body: one JSON value, then JSON white space only; any refusal refuses all.
json::JsonResult<LauncherLatestRelease> read_latest_release(std::string_view body);

// The tag without white space around it (Unicode) and without every leading lower-case "v".
std::string release_version_text(std::string_view tag);

}  // namespace olvex::launcher_update
