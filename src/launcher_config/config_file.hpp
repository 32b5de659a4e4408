#pragma once
// The configuration file "olvex.conf.json": where it lives, its save, and the start-up load
// with the one-time migration of the legacy "corvil.conf.json".
//
// The portable build keeps the file beside its executable, every other build in the
// application data folder; the legacy file is looked for in the same folder.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "launcher_config/launcher_config.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::launcher_config {

struct ConfigLocation {
  std::filesystem::path directory;

  std::filesystem::path config_path() const { return directory / kConfigFileName; }
  std::filesystem::path legacy_path() const { return directory / kLegacyConfigFileName; }
};

// The launcher's folder when portable, else the application data folder.
ConfigLocation config_location(bool portable, const std::filesystem::path& launcher_dir,
                               const std::filesystem::path& app_data_dir);

// Writes the whole record in the file form: creates the parent folders, builds the text in
// memory (a path that is not UTF-8 fails with "path contains invalid UTF-8 characters" and
// leaves the file alone), then replaces the file atomically, so a failure or a crash leaves
// either the old file or the new one whole.
utils::Result<void, utils::IoError> save_launcher_config(const LauncherConfig& config,
                                                         const std::filesystem::path& config_path,
                                                         utils::FileOps& ops = utils::system_file_ops());

// How the stored file came in.
enum class LoadOrigin : std::uint8_t {
  Stored,        // "olvex.conf.json" read and decoded
  Migrated,      // the legacy file decoded and moved (or copied) to the new name
  Defaults,      // no usable file: the defaults
  Unreadable,    // "olvex.conf.json" could not be read or decoded: the defaults
};

struct LoadedConfig {
  LauncherConfig config;
  LoadOrigin origin = LoadOrigin::Defaults;
  // Where an unreadable file was kept ("olvex.conf.json.corrupt-<unix seconds>"); empty when
  // nothing was kept.
  std::filesystem::path backup_path;
};

// The start-up read, before normalisation. Never fails: every failure ends in the defaults. A
// stored file that cannot be read or decoded, or anything but a regular file in its place, is
// renamed aside as "<name>.corrupt-<unix seconds>" (a counter added when that name is taken)
// first, so that the save after the load does not destroy it.
LoadedConfig load_launcher_config(const ConfigLocation& location, std::int64_t now_unix_seconds,
                                  utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::launcher_config
