#include "instance/version/manifest.hpp"

#include <algorithm>

#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::version {

OLVEX_RECORD_DEFINE(GameResource, "GameResource", Refusing,
                    field("id", &GameResource::id, Required),
                    field("type", &GameResource::type, Required),
                    field("releaseTime", &GameResource::release_time, Required),
                    field("time", &GameResource::time, Required),
                    field("url", &GameResource::url, Required));

OLVEX_RECORD_DEFINE(LatestVersion, "LatestVersion", Lenient,
                    field("release", &LatestVersion::release, Required),
                    field("snapshot", &LatestVersion::snapshot, Required));

OLVEX_RECORD_DEFINE(VersionManifest, "VersionManifest", Lenient,
                    field("latest", &VersionManifest::latest, Required),
                    field("versions", &VersionManifest::versions, Required));

OLVEX_RECORD_DEFINE(GameClientResourceInfo, "GameClientResourceInfo", Refusing,
                    field("id", &GameClientResourceInfo::id, Required),
                    field("gameType", &GameClientResourceInfo::game_type, Required),
                    field("releaseTime", &GameClientResourceInfo::release_time, Required),
                    field("url", &GameClientResourceInfo::url, Required));

json::JsonResult<VersionManifest> read_version_manifest(std::string_view text) {
  VersionManifest manifest;
  OLVEX_CHECK(codec::decode_text(text, manifest));
  return manifest;
}

GameClientResourceInfo to_resource_info(const GameResource& entry) {
  const bool april_fools = entry.release_time.find("04-01") != std::string::npos;
  return GameClientResourceInfo{entry.id, april_fools ? std::string("april_fools") : entry.type,
                                entry.release_time, entry.url};
}

std::vector<GameClientResourceInfo> to_resource_infos(const std::vector<GameResource>& versions) {
  std::vector<GameClientResourceInfo> out;
  out.reserve(versions.size());
  std::transform(versions.begin(), versions.end(), std::back_inserter(out), to_resource_info);
  return out;
}

std::string game_versions_cache_text(const std::vector<GameResource>& versions) {
  std::string text;
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    if (it != versions.rbegin()) text += '\n';
    text += it->id;
  }
  return text;
}

void write_game_versions_cache(const utils::AppDirectories& dirs, const std::vector<GameResource>& versions) {
  auto dir = dirs.app_cache_dir();
  if (!dir) return;
  std::error_code ignored;
  if (!std::filesystem::is_directory(*dir, ignored)) {
    if (!utils::create_dir_all(*dir)) return;
  }
  (void)utils::write_file_atomically(*dir / kGameVersionsCacheName, game_versions_cache_text(versions));
}

std::vector<std::string> read_game_versions_cache(const utils::AppDirectories& dirs) {
  return utils::read_resource_or_cached_lines(dirs, kGameVersionsCacheName, true);
}

}  // namespace olvex::instance::version
