#pragma once
// A CurseForge pack ("manifest.json") behind the modpack manifest interface: the game version
// of its "minecraft" object, its first primary loader, its files resolved through the platform
// and the metadata cache, and the one overrides folder it names.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "resource/helpers/modpack/modpack_manifests.hpp"

namespace olvex::resource::helpers::modpack {

using instance::helpers::modpack::ModpackDownloadItem;
using instance::helpers::modpack::ModpackManifest;
using instance::helpers::modpack::ModpackMetaInfo;
using instance::helpers::modpack::PackLoader;

class CurseForgeModpack final : public ModpackManifest {
 public:
  explicit CurseForgeModpack(CurseForgeManifest manifest) : manifest_(std::move(manifest)) {}
  const CurseForgeManifest& manifest() const noexcept { return manifest_; }

  utils::Result<std::string, instance::InstanceError> client_version() const override;
  utils::Result<PackLoader, instance::InstanceError> mod_loader() const override;
  boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle app) const override;
  boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> download_items(
      shell::AppHandle app, std::filesystem::path target) const override;
  bool has_optional_files() const override;
  std::vector<std::string> override_dirs() const override;
  std::optional<std::uint32_t> recommended_ram() const override;
  std::string_view format_name() const override { return "CurseForge"; }

 private:
  CurseForgeManifest manifest_;
};

}  // namespace olvex::resource::helpers::modpack
