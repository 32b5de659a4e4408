#include "launcher_config/config_file.hpp"

#include <system_error>

#include "utils/atomic_file.hpp"
#include "utils/kept_aside_file.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launcher_config {

ConfigLocation config_location(bool portable, const std::filesystem::path& launcher_dir,
                               const std::filesystem::path& app_data_dir) {
  return ConfigLocation{portable ? launcher_dir : app_data_dir};
}

utils::Result<void, utils::IoError> save_launcher_config(const LauncherConfig& config,
                                                         const std::filesystem::path& config_path,
                                                         utils::FileOps& ops) {
  auto text = launcher_config_serialize_pretty(config);
  if (!text) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, text.error().message));
  // Set-up saves the configuration at every start, mostly unchanged.
  if (utils::file_holds(config_path, *text)) return utils::ok;
  if (config_path.has_parent_path()) OLVEX_CHECK(utils::create_dir_all(config_path.parent_path(), ops));
  return utils::write_file_atomically(config_path, *text, ops);
}

namespace {

using utils::exists_by_metadata;

LoadedConfig keep_unreadable(const std::filesystem::path& path, std::int64_t now_unix_seconds, utils::FileOps& ops) {
  LoadedConfig loaded{default_launcher_config(), LoadOrigin::Unreadable, {}};
  auto moved = utils::keep_aside(path, now_unix_seconds, ops);
  if (moved) {
    loaded.backup_path = *moved;
    OLVEX_LOG_WARN(kLogTarget, "Launcher config could not be read; kept it as {} and started from the defaults",
                   *moved);
  } else {
    OLVEX_LOG_WARN(kLogTarget, "Launcher config could not be read and could not be kept aside: {}",
                   moved.error().to_string());
  }
  return loaded;
}

LoadedConfig migrate_legacy(const ConfigLocation& location, utils::FileOps& ops) {
  const LoadedConfig defaults{default_launcher_config(), LoadOrigin::Defaults, {}};
  const std::filesystem::path legacy = location.legacy_path();
  const std::filesystem::path target = location.config_path();
  auto text = utils::read_regular_text_file(legacy);
  if (!text) return defaults;
  auto decoded = launcher_config_deserialize_str(*text);
  if (!decoded) return defaults;
  if (target.has_parent_path() && !utils::create_dir_all(target.parent_path(), ops)) return defaults;
  if (auto moved = ops.rename(legacy, target); !moved) {
    OLVEX_LOG_WARN(kLogTarget,
                   "Failed to rename legacy launcher config to new path: {}. Falling back to copy-write migration.",
                   moved.error().to_string());
    if (!utils::write_file_atomically(target, *text, ops)) return defaults;
    (void)ops.remove(legacy);
  }
  return LoadedConfig{std::move(decoded).value(), LoadOrigin::Migrated, {}};
}

}  // namespace

LoadedConfig load_launcher_config(const ConfigLocation& location, std::int64_t now_unix_seconds,
                                  utils::FileOps& ops) {
  const std::filesystem::path path = location.config_path();
  if (!exists_by_metadata(path)) return migrate_legacy(location, ops);
  // A FIFO or a device in the file's place is set aside like an unreadable file, unread.
  auto text = utils::read_regular_text_file(path);
  if (!text) return keep_unreadable(path, now_unix_seconds, ops);
  auto decoded = launcher_config_deserialize_str(*text);
  if (!decoded) return keep_unreadable(path, now_unix_seconds, ops);
  return LoadedConfig{std::move(decoded).value(), LoadOrigin::Stored, {}};
}

}  // namespace olvex::launcher_config
