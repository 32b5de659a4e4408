#pragma once
// The MultiMC side of an export: "instance.cfg" in its two forms, the "mmc-pack.json" of an
// instance set up by the launcher, and the entries rebuilt from a component instance's
// snapshot.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/export_options.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/models/instance.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

// An archive entry held in memory.
struct MemoryEntry {
  std::string name;
  std::string bytes;
  friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};
// An archive entry copied from a file on disk.
struct FileEntry {
  std::string name;
  std::filesystem::path source;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct MultiMcExportEntries {
  std::vector<MemoryEntry> memory;
  std::vector<FileEntry> files;
};

// The MultiMC uid and the Modrinth dependency key of a loader; empty for loaders neither knows
// (LiteLoader, none).
std::string_view multimc_loader_uid(ModLoaderType loader) noexcept;
std::string_view modrinth_loader_key(ModLoaderType loader) noexcept;

// "instance.cfg" of an instance without a snapshot: the header line, "InstanceType=OneSix",
// the name, and the memory lines when a minimum is given.
std::string multimc_instance_cfg_header(const ExportModpackOptions& options);

// "instance.cfg" from a snapshot's configuration: the Java and play-time keys removed,
// "InstanceType" defaulting to "OneSix", the export's name and memory, one key=value line per
// key in byte order. Keys holding CR, LF or "=" could not be read back as the same pair and
// are left out; line breaks inside values become spaces.
std::string multimc_instance_cfg_from_snapshot(const std::map<std::string, std::string>& instance_cfg,
                                               const ExportModpackOptions& options);

// "mmc-pack.json" for an instance the launcher set up: the game, then its loader when MultiMC
// knows it, each with every component key written.
std::string plain_mmc_pack_text(const Instance& instance);

// The entries of a component instance's archive: "mmc-pack.json", "instance.cfg",
// ".packignore" and "patches/<uid>.json" in memory, "libraries/<filename>" from
// `libraries_folder`. Fails with the first refused uid, path or filename, or missing library.
utils::Result<MultiMcExportEntries, std::string> build_multimc_export_entries(
    const ComponentSnapshot& snapshot, const ExportModpackOptions& options,
    const std::filesystem::path& libraries_folder);

}  // namespace olvex::instance::helpers::modpack
