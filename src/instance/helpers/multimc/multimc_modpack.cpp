#include "instance/helpers/multimc/multimc_modpack.hpp"

#include <utility>

namespace olvex::instance::helpers::multimc {

namespace fs = std::filesystem;

utils::Result<std::string, InstanceError> MultiMcModpack::client_version() const {
  return multimc_game_version_from_components(manifest_);
}

utils::Result<PackLoader, InstanceError> MultiMcModpack::mod_loader() const {
  OLVEX_TRY(auto loader, multimc_loader_from_components(manifest_));
  return PackLoader{loader.first, std::move(loader.second)};
}

boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> MultiMcModpack::meta_info(
    shell::AppHandle) const {
  co_return multimc_pack_info(manifest_);
}

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>>
MultiMcModpack::download_items(shell::AppHandle, fs::path) const {
  co_return std::vector<ModpackDownloadItem>{};
}

utils::Result<ModpackMetaInfo, utils::OlvexError> multimc_pack_info(const MultiMcManifest& manifest) {
  auto game = multimc_game_version_from_components(manifest);
  if (!game) return utils::fail(utils::OlvexError(game.error()));
  ModpackMetaInfo info;
  const auto name = manifest.instance_cfg.find("name");
  info.name = name == manifest.instance_cfg.end() ? std::string() : name->second;
  info.modpack_source = OtherResourceSource::MultiMc;
  info.client_version = std::move(*game);
  // The export names the exact loader build it ran with, so no version list is asked: the
  // preview works offline and for every loader kind a pack can carry.
  if (auto loader = multimc_loader_from_components(manifest)) {
    info.mod_loader = ModLoader{ModLoaderStatus::Installed, loader->first, std::move(loader->second), std::nullopt};
  }
  return info;
}

utils::Result<std::unique_ptr<ModpackManifest>, std::string> open_multimc_pack(const fs::path& path) {
  OLVEX_TRY(MultiMcManifest manifest, read_mmc_pack_file(path));
  return std::unique_ptr<ModpackManifest>(std::make_unique<MultiMcModpack>(std::move(manifest)));
}

}  // namespace olvex::instance::helpers::multimc
