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
    shell::AppHandle app) const {
  co_return co_await multimc_pack_info(std::move(app), manifest_);
}

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>>
MultiMcModpack::download_items(shell::AppHandle, fs::path) const {
  co_return std::vector<ModpackDownloadItem>{};
}

boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> multimc_pack_info(
    shell::AppHandle app, const MultiMcManifest& manifest) {
  auto game = multimc_game_version_from_components(manifest);
  if (!game) co_return utils::fail(utils::OlvexError(game.error()));
  utils::Result<PackLoader, InstanceError> named = utils::fail(InstanceError::ModpackManifestParseError);
  if (auto loader = multimc_loader_from_components(manifest)) named = PackLoader{loader->first, loader->second};
  auto resolving = modpack::resolved_pack_loader(app, *game, std::move(named));
  auto loader = co_await std::move(resolving);
  if (!loader) co_return utils::fail(std::move(loader).error());
  ModpackMetaInfo info;
  const auto name = manifest.instance_cfg.find("name");
  info.name = name == manifest.instance_cfg.end() ? std::string() : name->second;
  info.modpack_source = OtherResourceSource::MultiMc;
  info.client_version = std::move(*game);
  info.mod_loader = std::move(*loader);
  co_return std::move(info);
}

utils::Result<std::unique_ptr<ModpackManifest>, std::string> open_multimc_pack(const fs::path& path) {
  OLVEX_TRY(MultiMcManifest manifest, read_mmc_pack_file(path));
  return std::unique_ptr<ModpackManifest>(std::make_unique<MultiMcModpack>(std::move(manifest)));
}

}  // namespace olvex::instance::helpers::multimc
