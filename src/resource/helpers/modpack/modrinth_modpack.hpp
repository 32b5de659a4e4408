#pragma once
// A Modrinth pack ("modrinth.index.json") behind the modpack manifest interface: the game
// version and loader come from its dependencies, its files become keyed download items under
// the target folder, and "overrides" then "client-overrides" are copied over the instance.
// It lives beside the manifest record it reads; it needs none of the platform clients.

#include <filesystem>
#include <memory>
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

// The registered domain of the Modrinth site; its file CDN is a host below it.
inline constexpr std::string_view kModrinthSiteDomain = "modrinth.com";

// "MODPACK_MANIFEST_PARSE_ERROR" without a "minecraft" dependency.
utils::Result<std::string, instance::InstanceError> modrinth_client_version(const ModrinthManifest& manifest);

// The first of "forge", "neoforge", "fabric-loader" among the dependencies; any other key
// beside "minecraft" is "UNSUPPORTED_MOD_LOADER" (a Quilt pack), none at all
// "MODPACK_MANIFEST_PARSE_ERROR".
utils::Result<PackLoader, instance::InstanceError> modrinth_modpack_dependencies(const ModrinthManifest& manifest);

// "modrinth:<project>" for the first download on the Modrinth CDN under
// "/data/<project>/versions/", else the path key of the file's path.
std::string modrinth_file_key(const instance::modpack_update::ModrinthFile& file);

// One item per file the client takes (a client env "unsupported" is left out), in manifest
// order. "INVALID_SOURCE_PATH" for a file without downloads, a first download that is not an
// http(s) URL, or a path ("\" read as "/") that does not stay under `target`. Later downloads
// that are not http(s) URLs are dropped.
utils::Result<std::vector<ModpackDownloadItem>, instance::InstanceError> modrinth_download_items(
    const ModrinthManifest& manifest, const std::filesystem::path& target);

bool modrinth_has_optional_files(const ModrinthManifest& manifest);

class ModrinthModpack final : public ModpackManifest {
 public:
  explicit ModrinthModpack(ModrinthManifest manifest) : manifest_(std::move(manifest)) {}
  const ModrinthManifest& manifest() const noexcept { return manifest_; }

  utils::Result<std::string, instance::InstanceError> client_version() const override;
  utils::Result<PackLoader, instance::InstanceError> mod_loader() const override;
  boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle app) const override;
  boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> download_items(
      shell::AppHandle app, std::filesystem::path target) const override;
  bool has_optional_files() const override;
  std::vector<std::string> override_dirs() const override;
  std::optional<std::uint32_t> recommended_ram() const override;
  std::string_view format_name() const override { return "Modrinth"; }

 private:
  ModrinthManifest manifest_;
};

}  // namespace olvex::resource::helpers::modpack
