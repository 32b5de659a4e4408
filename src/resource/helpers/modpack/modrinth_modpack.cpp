/*
 * Turns a parsed Modrinth index into what an import needs: game version, loader, download items
 * and pack details. The free functions do the work on a plain manifest and can be used without a
 * pack object; the ModrinthModpack methods pass their own manifest to them and widen the errors
 * where the interface asks for it. For downloads, each file the client takes goes through item_of,
 * which checks its address and path, and gets its identity from modrinth_file_key. The manifest is
 * not changed by any of this.
 */
#include "resource/helpers/modpack/modrinth_modpack.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "instance/helpers/modpack/path_key.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/path_guard.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers::modpack {

namespace fs = std::filesystem;
using instance::InstanceError;
using instance::ModLoaderType;
using instance::modpack_update::ModrinthFile;

namespace {

// Other schemes are treated like text that does not parse. item_of makes that an error for the
// first download but merely skips a later one.
std::optional<utils::url::Url> web_url(std::string_view text) {
  auto parsed = utils::url::Url::parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return std::nullopt;
  return std::move(parsed).value();
}

// The ranges are compared directly so that the answer does not depend on the locale. Empty text
// answers true, which is why cdn_project tests for an empty segment separately.
bool is_ascii_alnum(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// The project id of a CDN path "/data/<project>/versions/...", else none.
std::optional<std::string> cdn_project(const utils::url::Url& url) {
  const std::string& host = url.host();
  if (host.size() < kModrinthSiteDomain.size() || !host.ends_with(kModrinthSiteDomain)) return std::nullopt;
  std::string_view path = url.path();
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  std::array<std::string_view, 3> segments;
  // Cuts off three segments and ignores the rest: "/data/AbC1/versions/9/a.jar" gives "data",
  // "AbC1" and "versions", leaving "9/a.jar" unread.
  for (std::string_view& segment : segments) {
    const std::size_t slash = path.find('/');
    segment = path.substr(0, slash);
    if (slash == std::string_view::npos) {
      path = {};
      // Only the third segment may end the path. "/data/AbC1" runs out at the second and answers
      // none, while "/data/AbC1/versions" is still accepted.
      if (&segment != &segments.back()) return std::nullopt;
    } else {
      path.remove_prefix(slash + 1);
    }
  }
  if (segments[0] != "data" || segments[2] != "versions") return std::nullopt;
  if (segments[1].empty() || !is_ascii_alnum(segments[1])) return std::nullopt;
  return std::string(segments[1]);
}

// False for a file without an env, so such a file is neither optional nor left out. The value must
// match exactly, letter case included.
bool client_env_is(const ModrinthFile& file, std::string_view value) {
  return file.env && file.env->client == value;
}

// The first download becomes the source and the later usable ones its fallbacks, in manifest
// order. The checks that can fail all come before the item is filled, so no half-built item is
// returned.
utils::Result<ModpackDownloadItem, InstanceError> item_of(const ModrinthFile& file, const fs::path& target) {
  if (file.downloads.empty()) return utils::fail(InstanceError::InvalidSourcePath);
  std::optional<utils::url::Url> src = web_url(file.downloads.front());
  if (!src) return utils::fail(InstanceError::InvalidSourcePath);
  // Packs made on Windows may write "\"; read as a separator, "..\x" cannot climb out.
  std::string relative = file.path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  auto dest = utils::join_under_root(target, relative);
  if (!dest) return utils::fail(InstanceError::InvalidSourcePath);

  ModpackDownloadItem item;
  item.download.src = std::move(*src);
  for (std::size_t i = 1; i < file.downloads.size(); ++i) {
    if (auto alternative = web_url(file.downloads[i])) {
      item.download.transfer_options.fallback_sources.push_back(std::move(*alternative));
    }
  }
  item.download.dest = std::move(*dest);
  // Taken from the converted path: "mods\a.jar" must give "a.jar" even where a backslash is an
  // ordinary character in file names.
  item.download.filename = fs::path(relative).filename().string();
  item.download.sha1 = file.hashes.sha1;
  item.size = file.file_size;
  // The key is made from the manifest's own record, so path_key sees the path as written,
  // backslashes included.
  item.key = modrinth_file_key(file);
  item.optional = client_env_is(file, "optional");
  return item;
}

}  // namespace

// Only the presence of the key is checked; the version text is passed on as written, even when
// empty.
utils::Result<std::string, InstanceError> modrinth_client_version(const ModrinthManifest& manifest) {
  const auto found = manifest.dependencies.find("minecraft");
  if (found == manifest.dependencies.end()) return utils::fail(InstanceError::ModpackManifestParseError);
  return found->second;
}

utils::Result<PackLoader, InstanceError> modrinth_modpack_dependencies(const ModrinthManifest& manifest) {
  // A pack naming two loaders is not valid; a fixed order keeps the answer the same whatever
  // order the manifest wrote them in.
  static constexpr std::array<std::pair<std::string_view, ModLoaderType>, 3> kLoaders{{
      {"forge", ModLoaderType::Forge},
      {"neoforge", ModLoaderType::NeoForge},
      {"fabric-loader", ModLoaderType::Fabric},
  }};
  // The table's order decides, not the map's: with both "fabric-loader" and "forge" present the
  // answer is Forge, although the sorted map holds "fabric-loader" first.
  for (const auto& [key, type] : kLoaders) {
    const auto found = manifest.dependencies.find(std::string(key));
    if (found != manifest.dependencies.end()) return PackLoader{type, found->second};
  }
  // Reached only when no known loader was found. An empty map skips the loop and so ends in the
  // same error as a pack naming only "minecraft".
  for (const auto& [key, value] : manifest.dependencies) {
    if (key != "minecraft") return utils::fail(InstanceError::UnsupportedModLoader);
  }
  return utils::fail(InstanceError::ModpackManifestParseError);
}

// Downloads that do not parse or lie elsewhere are passed over, so a mirror listed first does not
// hide a CDN address behind it. The version and file name stay out of the key:
// "/data/AbC1/versions/9/a.jar" and "/data/AbC1/versions/10/b.jar" both give "modrinth:AbC1",
// which lets a file be matched across pack versions.
std::string modrinth_file_key(const ModrinthFile& file) {
  for (const std::string& download : file.downloads) {
    auto parsed = utils::url::Url::parse(download);
    if (!parsed) continue;
    if (auto project = cdn_project(*parsed)) return "modrinth:" + *project;
  }
  return instance::helpers::modpack::path_key(file.path);
}

utils::Result<std::vector<ModpackDownloadItem>, InstanceError> modrinth_download_items(const ModrinthManifest& manifest,
                                                                                       const fs::path& target) {
  std::vector<ModpackDownloadItem> items;
  items.reserve(manifest.files.size());
  for (const ModrinthFile& file : manifest.files) {
    // Skipped before item_of, so a file the client does not take cannot fail the pack through a
    // bad path or missing downloads.
    if (client_env_is(file, "unsupported")) continue;
    auto item = item_of(file, target);
    // One unusable file refuses the whole list; the items gathered so far are dropped.
    if (!item) return utils::fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// Uses the same test that sets `optional` in item_of, so the two answers agree; change them
// together.
bool modrinth_has_optional_files(const ModrinthManifest& manifest) {
  return std::any_of(manifest.files.begin(), manifest.files.end(),
                     [](const ModrinthFile& file) { return client_env_is(file, "optional"); });
}

utils::Result<std::string, InstanceError> ModrinthModpack::client_version() const {
  return modrinth_client_version(manifest_);
}

utils::Result<PackLoader, InstanceError> ModrinthModpack::mod_loader() const {
  return modrinth_modpack_dependencies(manifest_);
}

// The coroutine reads manifest_ through `this`, so the pack must stay alive until the awaitable
// has finished. The same holds for download_items.
boost::asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> ModrinthModpack::meta_info(
    shell::AppHandle app) const {
  auto game = client_version();
  if (!game) co_return utils::fail(utils::OlvexError(game.error()));
  // The loader result is handed over unopened, so a pack without a usable loader is judged by
  // resolved_pack_loader and not here. The game version is settled first because this call needs
  // it.
  auto resolving = instance::helpers::modpack::resolved_pack_loader(app, *game, mod_loader());
  auto loader = co_await std::move(resolving);
  if (!loader) co_return utils::fail(std::move(loader).error());
  ModpackMetaInfo info;
  info.name = manifest_.name;
  info.version = manifest_.version_id;
  info.description = manifest_.summary;
  info.modpack_source = instance::OtherResourceSource::Modrinth;
  // Moved only after the await, since the loader resolution was given this same string.
  info.client_version = std::move(*game);
  info.mod_loader = std::move(*loader);
  co_return std::move(info);
}

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> ModrinthModpack::download_items(
    shell::AppHandle, fs::path target) const {
  auto items = modrinth_download_items(manifest_, target);
  if (!items) co_return utils::fail(utils::OlvexError(items.error()));
  co_return std::move(*items);
}

bool ModrinthModpack::has_optional_files() const { return modrinth_has_optional_files(manifest_); }

// Listed in copying order; swapping them would change which file remains when both folders hold
// the same path.
std::vector<std::string> ModrinthModpack::override_dirs() const { return {"overrides", "client-overrides"}; }

std::optional<std::uint32_t> ModrinthModpack::recommended_ram() const { return std::nullopt; }

}  // namespace olvex::resource::helpers::modpack
