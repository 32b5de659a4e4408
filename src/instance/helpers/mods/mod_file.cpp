/*
 * Turns the bytes of a mod file into its record: they are opened as an in-memory zip archive and
 * the descriptor readers are tried in turn until one answers. The name rules then give the record
 * its name and enabled flag, and the loader comparison its incompatibility flag. The archive reads
 * the caller's bytes in place, so they must stay unchanged until the call returns.
 */
#include "instance/helpers/mods/mod_file.hpp"

#include <zip.h>

#include <memory>

#include "instance/helpers/mods/jar_metadata.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {
namespace {

constexpr std::string_view kDisabled = ".disabled";

bool ends_disabled(std::string_view name) {
  return name.size() >= kDisabled.size() && name.substr(name.size() - kDisabled.size()) == kDisabled;
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

bool mod_file_enabled(std::string_view file_name) { return !ends_disabled(file_name); }

// "foo-1.2.jar.disabled" loses its suffix and is then cut at the last dot, giving "foo-1.2";
// ".jar" has its only dot at 0 and stays whole.
std::string mod_file_stem(std::string_view file_name) {
  std::string_view name = file_name;
  if (ends_disabled(name)) name.remove_suffix(kDisabled.size());
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  return std::string(stem.empty() ? name : stem);
}

std::optional<LocalModInfo> local_mod_info_from_bytes(const std::string& bytes, const std::filesystem::path& path,
                                                      std::optional<ModLoaderType> instance_loader) {
  if (!path.has_filename()) return std::nullopt;
  const std::string name = utils::utf8_lossy(path.filename().string());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  // A failed open leaves the source with the caller, so it is freed here; after a successful open
  // the archive owns it.
  if (archive == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  std::vector<ModLoaderType> kinds;
  if (instance_loader) kinds.push_back(*instance_loader);
  for (const auto kind : {ModLoaderType::Fabric, ModLoaderType::Forge, ModLoaderType::LegacyForge,
                          ModLoaderType::LiteLoader, ModLoaderType::Quilt, ModLoaderType::Unknown}) {
    kinds.push_back(kind);
  }
  for (const auto kind : kinds) {
    auto info = get_mod_metadata_from_jar(archive.get(), kind);
    if (!info) continue;
    info->file_name = mod_file_stem(name);
    info->file_path = path;
    info->enabled = mod_file_enabled(name);
    // mcmod.info reports its mods as Forge, yet they are exactly what a legacy Forge
    // instance runs.
    const bool legacy_match = kind == ModLoaderType::LegacyForge && instance_loader == ModLoaderType::LegacyForge;
    // A Fabric record in a Quilt instance is flagged; without an instance loader no record is.
    info->potential_incompatibility = instance_loader && !legacy_match && info->loader_type != *instance_loader;
    return info;
  }
  return std::nullopt;
}

}  // namespace olvex::instance::helpers::mods
