#pragma once
// The files of a modpack archive target merged into one remote modpack: the files its manifest
// lists (downloads, fetched files) and the files of its override folders. Disabled mods are
// folded onto their enabled path, a disabled copy of an enabled file is dropped, an override
// file replaces a listed file of the same path, and two paths that differ only in letter case
// with the same content keep the first. Also the optional-file list of an archive and the record
// the remote cache stores.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/modpack_download_item.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update::sources {

// What an archive's listing gives: its line, its override folders, the listed files (recorded
// downloads, then fetched files), the optional entries and the memory it recommends; its format
// names the pack in the refusal of an unsafe path ("CurseForge", "Modrinth", "MultiMC").
struct ArchiveListing {
  std::string game_version;
  BaselineLoader loader;
  std::vector<std::string> override_folders;
  std::string pack_format;
  std::vector<StoredRemoteFile> files;
  std::vector<OptionalFile> optional;
  std::optional<std::uint32_t> recommended_memory_mb;
};

struct SourceTarget {
  std::string version_id;
  std::string label;
};

StoredRemoteModpack collect_source_files(const SourceTarget& target, ArchiveListing listing,
                                         std::vector<StoredRemoteFile> overrides);

// The optional downloads under `root`, by their path there (no ".disabled" suffix); a key given
// twice is used by the first entry only, the later ones get the path key of their path.
std::vector<OptionalFile> optional_file_paths(const std::vector<helpers::modpack::ModpackDownloadItem>& downloads,
                                              const std::filesystem::path& root);

struct ArchiveIdentity {
  std::string sha1;
  std::uint64_t size = 0;
};

// The record the remote cache stores for `remote` prepared in `instance_dir`.
remote::RemoteCache remote_cache_record(OriginPlatform platform, const std::filesystem::path& instance_dir,
                                        const StoredRemoteModpack& remote,
                                        const std::optional<ArchiveIdentity>& archive);

}  // namespace olvex::instance::modpack_update::sources
