#pragma once
// The game version manifest as read (it is never written), the record by which the pages see
// one game version, and the cache of the last manifest's version ids, "game_versions.txt" in
// the application cache folder, which game version ordering reads when an id is missing from
// the shipped list.

#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
#include "utils/path_helpers.hpp"

namespace olvex::instance::version {

// One manifest entry: exactly these five keys; any other key fails the whole manifest.
struct GameResource {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string release_time;

  friend bool operator==(const GameResource&, const GameResource&) = default;
};
OLVEX_RECORD_DECLARE(GameResource)

struct LatestVersion {
  std::string release;
  std::string snapshot;

  friend bool operator==(const LatestVersion&, const LatestVersion&) = default;
};
OLVEX_RECORD_DECLARE(LatestVersion)

struct VersionManifest {
  LatestVersion latest;
  std::vector<GameResource> versions;  // newest first, as the manifest lists them

  friend bool operator==(const VersionManifest&, const VersionManifest&) = default;
};
OLVEX_RECORD_DECLARE(VersionManifest)

// One game version as the pages see it; read back from the pages with exactly these keys.
struct GameClientResourceInfo {
  std::string id;
  std::string game_type;
  std::string release_time;
  std::string url;

  friend bool operator==(const GameClientResourceInfo&, const GameClientResourceInfo&) = default;
};
OLVEX_RECORD_DECLARE(GameClientResourceInfo)

json::JsonResult<VersionManifest> read_version_manifest(std::string_view text);

// id, releaseTime and url copied; gameType is "april_fools" for an entry whose releaseTime
// holds "04-01" anywhere, else the entry's type.
GameClientResourceInfo to_resource_info(const GameResource& entry);
std::vector<GameClientResourceInfo> to_resource_infos(const std::vector<GameResource>& versions);

inline constexpr std::string_view kGameVersionsCacheName = "game_versions.txt";

// The ids last first (oldest first), joined by single line feeds, none after the last.
std::string game_versions_cache_text(const std::vector<GameResource>& versions);

// Replaces "game_versions.txt" in the cache folder (created when missing) with the list.
// Every failure is dropped: the cache only helps ordering. The file is replaced by a rename,
// so a reader, or a second fetch writing at the same time, never sees a partial list.
void write_game_versions_cache(const utils::AppDirectories& dirs, const std::vector<GameResource>& versions);

// The cached ids, oldest first; empty when there is no readable cache.
std::vector<std::string> read_game_versions_cache(const utils::AppDirectories& dirs);

}  // namespace olvex::instance::version
