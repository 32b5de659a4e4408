#pragma once
// A MultiMC pack behind the modpack manifest interface: its game version and loader come from
// its components, its name from "instance.cfg"; it names no files to download and no optional
// ones, its game files lie in its one game folder, and it recommends no memory.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/helpers/multimc/mmc_pack.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::helpers::multimc {

using modpack::ModpackDownloadItem;
using modpack::ModpackManifest;
using modpack::ModpackMetaInfo;
using modpack::PackLoader;

class MultiMcModpack final : public ModpackManifest {
 public:
  explicit MultiMcModpack(MultiMcManifest manifest) : manifest_(std::move(manifest)) {}
  const MultiMcManifest& manifest() const noexcept { return manifest_; }

  utils::Result<std::string, InstanceError> client_version() const override;
  utils::Result<PackLoader, InstanceError> mod_loader() const override;
  boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle app) const override;
  boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> download_items(
      shell::AppHandle app, std::filesystem::path target) const override;
  bool has_optional_files() const override { return false; }
  // The pack's folder followed by its game folder: "Pack/.minecraft/".
  std::vector<std::string> override_dirs() const override { return {manifest_.root_prefix + manifest_.game_dir}; }
  std::optional<std::uint32_t> recommended_ram() const override { return std::nullopt; }
  std::string_view format_name() const override { return utils::kMultiMcFormat; }

 private:
  MultiMcManifest manifest_;
};

// The pack's meta information: its game version (whose failure fails it), its first Forge,
// NeoForge, Fabric or Quilt component taken as it is, Installed and without branch (none when
// there is no such component), the "name" of its "instance.cfg" (empty without one), source
// MultiMc; no version, description or author.
utils::Result<ModpackMetaInfo, utils::OlvexError> multimc_pack_info(const MultiMcManifest& manifest);

// Reads the pack archive at `path` (read_mmc_pack) and hands it out as a modpack manifest.
utils::Result<std::unique_ptr<ModpackManifest>, std::string> open_multimc_pack(const std::filesystem::path& path);

}  // namespace olvex::instance::helpers::multimc
