/*
 * Answers whether an instance holds a file by looking up the plain name first, and the ".disabled"
 * twin only when the plain one is no regular file.
 */
#include "instance/modpack_update/workspace/instance_files.hpp"

#include <string>
#include <system_error>

#include "instance/modpack_update/text/base_copies.hpp"

namespace olvex::instance::modpack_update {

namespace {

bool regular_file_at(const std::filesystem::path& path) {
  // symlink_status describes a link itself, so a link to a regular file does not pass as one.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::is_regular_file(status);
}

}  // namespace

bool instance_file_exists(const std::filesystem::path& instance_dir, std::string_view relative) {
  if (!is_record_path_safe(relative)) return false;
  const std::filesystem::path plain = instance_dir / relative;
  if (regular_file_at(plain)) return true;
  return regular_file_at(std::filesystem::path(plain.string() + ".disabled"));
}

}  // namespace olvex::instance::modpack_update
