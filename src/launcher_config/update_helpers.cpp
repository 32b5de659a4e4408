#include "launcher_config/update_helpers.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(LauncherAssetDownloads, "LauncherAssetDownloads", Lenient,
                    field("github", &LauncherAssetDownloads::github, Defaulted),
                    field("mirror", &LauncherAssetDownloads::mirror, Defaulted));

json::JsonResult<LauncherAssetDownloads> launcher_asset_downloads_deserialize(std::string_view text) {
  LauncherAssetDownloads downloads;
  OLVEX_CHECK(codec::decode_text(text, downloads));
  return downloads;
}

std::optional<utils::url::Url> parse_https_url(std::string_view text) {
  auto url = utils::url::Url::parse(text);
  if (!url || url->scheme() != "https") return std::nullopt;
  return std::move(url).value();
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return !(name.size() >= 2 && is_letter(name[0]) && name[1] == ':');
}

}  // namespace olvex::launcher_config
