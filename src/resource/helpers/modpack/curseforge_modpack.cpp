/*
 * Answers the manifest interface from the parsed manifest, which is set at construction and not
 * changed by the methods here. The loader and the files are worked out by curseforge_mod_loader
 * and curseforge_download_items; the other answers are read straight from the manifest. The
 * coroutines are members that read manifest_ once they run, so the object must outlive their
 * awaiting.
 */
#include "resource/helpers/modpack/curseforge_modpack.hpp"

#include <algorithm>
#include <utility>

#include "resource/helpers/modpack/curseforge_files.hpp"
#include "resource/helpers/modpack/curseforge_loader.hpp"

namespace olvex::resource::helpers::modpack {

namespace fs = std::filesystem;
using instance::InstanceError;

utils::Result<std::string, InstanceError> CurseForgeModpack::client_version() const {
  return manifest_.minecraft.version;
}

utils::Result<PackLoader, InstanceError> CurseForgeModpack::mod_loader() const {
  return curseforge_mod_loader(manifest_.minecraft.mod_loaders);
}

boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> CurseForgeModpack::meta_info(
    shell::AppHandle app) const {
  // The result of mod_loader() is handed on unopened, so a parse error in it travels through
  // resolved_pack_loader too.
  auto resolving = instance::helpers::modpack::resolved_pack_loader(app, manifest_.minecraft.version, mod_loader());
  auto loader = co_await std::move(resolving);
  if (!loader) co_return utils::fail(std::move(loader).error());
  ModpackMetaInfo info;
  info.name = manifest_.name;
  info.version = manifest_.version;
  info.author = manifest_.author;
  info.modpack_source = instance::OtherResourceSource::CurseForge;
  info.client_version = manifest_.minecraft.version;
  info.mod_loader = std::move(*loader);
  co_return std::move(info);
}

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>>
CurseForgeModpack::download_items(shell::AppHandle app, fs::path target) const {
  // The file list is copied, since this method is const and has_optional_files() reads the same
  // list.
  auto resolving = curseforge_download_items(app, manifest_.files, std::move(target));
  auto items = co_await std::move(resolving);
  // The resolution reports plain text, which is wrapped here into the error type of the interface.
  if (!items) co_return utils::fail(utils::OlvexError(std::move(items).error()));
  co_return std::move(*items);
}

bool CurseForgeModpack::has_optional_files() const {
  // False for a pack without files.
  return std::any_of(manifest_.files.begin(), manifest_.files.end(),
                     [](const CurseForgeFiles& file) { return !file.required; });
}

std::vector<std::string> CurseForgeModpack::override_dirs() const { return {manifest_.overrides}; }

std::optional<std::uint32_t> CurseForgeModpack::recommended_ram() const { return manifest_.minecraft.recommended_ram; }

}  // namespace olvex::resource::helpers::modpack
