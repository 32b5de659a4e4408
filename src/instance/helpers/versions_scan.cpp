/*
 * Lists a "versions" folder and turns the stored config of its entries into instances.
 * read_stored_instances takes the names from version_entry_names, sorts them and hands each to
 * stored_instance, whose empty answer drops that entry without stopping the rest.
 */
#include "instance/helpers/versions_scan.hpp"

#include <dirent.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "instance/models/instance_config.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/io_error.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;

std::optional<Instance> stored_instance(const fs::path& folder, const std::string& name,
                                        const launcher_config::GameDirectory& directory,
                                        const StoredRecordFilter& keep) {
  auto text = utils::read_file(instance_config_path(folder));
  if (!text) return std::nullopt;
  Instance instance;
  if (!codec::decode_text(*text, instance)) return std::nullopt;
  // The refusals come before ensure_instance_id, which may write to the file, so a folder that is
  // passed over keeps its config untouched.
  if (!keep(instance, folder)) return std::nullopt;
  if (!utils::is_valid_utf8(name)) return std::nullopt;
  // What the disk shows replaces what the record says, so a folder moved or renamed by hand is
  // reported where it is now.
  instance.version_path = folder;
  instance.name = name;
  instance.game_dir = directory.name;
  instance.id = ensure_instance_id(folder, instance.id);
  return instance;
}

}  // namespace

utils::Result<std::vector<std::string>, std::string> version_entry_names(const fs::path& versions) {
  DIR* dir = ::opendir(versions.c_str());
  if (dir == nullptr) return utils::fail(utils::IoError::last_os_error().to_string());
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // The view points into storage that the next readdir or closedir may reuse, hence the copy
    // into `names`.
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::vector<Instance> read_stored_instances(const launcher_config::GameDirectory& directory,
                                            const StoredRecordFilter& keep) {
  const fs::path versions = directory.dir / "versions";
  auto names = version_entry_names(versions);
  if (!names) return {};
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names->begin(), names->end());
  std::vector<Instance> found;
  for (const std::string& name : *names) {
    if (auto instance = stored_instance(versions / name, name, directory, keep)) found.push_back(std::move(*instance));
  }
  return found;
}

}  // namespace olvex::instance::helpers
