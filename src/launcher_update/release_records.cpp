#include "launcher_update/release_records.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_update {

// A digest the service leaves off the end of the array form reads as none, so that the
// three-item form stays readable.
OLVEX_RECORD_DEFINE(LauncherReleaseAsset, "LauncherReleaseAsset", Lenient,
                    field("name", &LauncherReleaseAsset::name, Required),
                    field("kind", &LauncherReleaseAsset::kind, Required),
                    field("downloads", &LauncherReleaseAsset::downloads, Required),
                    field("sha256", &LauncherReleaseAsset::sha256, OptionalDefaulted));

OLVEX_RECORD_DEFINE(LauncherLatestRelease, "LauncherLatestRelease", Lenient,
                    field("tag", &LauncherLatestRelease::tag, Required),
                    field("body", &LauncherLatestRelease::body, Defaulted),
                    field("published_at", &LauncherLatestRelease::published_at, Defaulted),
                    field("assets", &LauncherLatestRelease::assets, Defaulted));

OLVEX_RECORD_DEFINE(VersionMetaInfo, "VersionMetaInfo", Refusing,
                    field("version", &VersionMetaInfo::version, Required),
                    field("fileName", &VersionMetaInfo::file_name, Required),
                    field("releaseNotes", &VersionMetaInfo::release_notes, Required),
                    field("publishedAt", &VersionMetaInfo::published_at, Required),
                    field("downloadUrl", &VersionMetaInfo::download_url, Defaulted),
                    field("fallbackDownloadUrl", &VersionMetaInfo::fallback_download_url, Defaulted));

json::JsonResult<LauncherLatestRelease> read_latest_release(std::string_view body) {
  LauncherLatestRelease release;
  OLVEX_CHECK(codec::decode_text(body, release));
  return release;
}

std::string release_version_text(std::string_view tag) {
  std::string_view text = utils::trim_unicode_white_space(tag);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return std::string(text);
}

}  // namespace olvex::launcher_update
