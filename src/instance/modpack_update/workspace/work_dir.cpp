/*
 * Turns names and SHA-1 keys into paths under the update folder; only the removal of the plan
 * cache touches the disk.
 */
#include "instance/modpack_update/workspace/work_dir.hpp"

#include <system_error>

#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "utils/hex.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::modpack_update {

bool is_file_key(std::string_view key) noexcept {
  // Tested first, since a C-string file call stops at NUL: "a\0b" would name "a".
  if (key.find('\0') != std::string_view::npos) return false;
  return utils::check_path_component(key).has_value();
}

bool is_sha1_key(std::string_view key) noexcept { return utils::is_sha1_hex(key, utils::Sha1HexRule::strict_lower); }

// The name is joined unchecked, and an absolute one would replace the folder, so outside names
// need is_file_key first.
std::filesystem::path work_file_path(const std::filesystem::path& instance_dir, std::string_view name) {
  return update_folder(instance_dir) / name;
}

std::optional<std::filesystem::path> remote_archive_path(const std::filesystem::path& instance_dir,
                                                         std::string_view sha1) {
  if (!is_sha1_key(sha1)) return std::nullopt;
  return remote::remote_cache_path(instance_dir, sha1);
}

void remove_plan_cache(const std::filesystem::path& instance_dir) {
  std::error_code ignored;
  const std::filesystem::path path = work_file_path(instance_dir, kPlanCacheFileName);
  // A folder standing in the file's place is left alone: remove() would take an empty one.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) return;
  std::filesystem::remove(path, ignored);
}

}  // namespace olvex::instance::modpack_update
