#include "resource/helpers/platform_update_pick.hpp"

#include <string>

#include "launcher_config/local_mod_order.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers {

using instance::ModLoaderType;
using models::OtherResourceFileInfo;

namespace {

std::optional<std::string_view> accepted_loader(ModLoaderType type) {
  switch (type) {
    case ModLoaderType::Unknown:
      return "vanilla";
    case ModLoaderType::Fabric:
      return "fabric";
    case ModLoaderType::Forge:
    case ModLoaderType::LegacyForge:
      return "forge";
    case ModLoaderType::NeoForge:
      return "neoforge";
    case ModLoaderType::LiteLoader:
    case ModLoaderType::Quilt:
      break;
  }
  return std::nullopt;
}

// Unicode white space off both ends.
bool fits(const OtherResourceFileInfo& file, std::optional<std::string_view> accepted) {
  if (file.update_excluded) return false;
  if (!file.loader) return true;
  const std::string_view loader = utils::trim_unicode_white_space(*file.loader);
  if (loader.empty()) return true;
  return accepted && launcher_config::unicode_lowercase(loader) == *accepted;
}

}  // namespace

std::optional<OtherResourceFileInfo> pick_platform_update(std::vector<OtherResourceFileInfo> files,
                                                          ModLoaderType loader_type,
                                                          std::string_view installed_file_id) {
  const auto accepted = accepted_loader(loader_type);
  std::vector<OtherResourceFileInfo> kept;
  for (OtherResourceFileInfo& file : files) {
    if (fits(file, accepted)) kept.push_back(std::move(file));
  }
  if (kept.empty()) return std::nullopt;
  std::size_t newest = 0;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (kept[newest].file_date <= kept[i].file_date) newest = i;
  }
  // An instance that does not know its file (an empty id) is never "up to date", even beside a
  // platform file that lacks an id too.
  if (installed_file_id.empty()) return std::move(kept[newest]);
  if (kept[newest].file_id == installed_file_id) return std::nullopt;
  for (const OtherResourceFileInfo& file : kept) {
    if (file.file_id != installed_file_id) continue;
    if (file.file_date >= kept[newest].file_date) return std::nullopt;
    break;
  }
  return std::move(kept[newest]);
}

}  // namespace olvex::resource::helpers
