/*
 * Answers questions about paths from status calls and errno values alone.
 */
#include "utils/file_kind.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace olvex::utils {

bool exists_by_metadata(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(path, ec);
  // A missing entry sets ec too, and so does a parent that may not be searched, so both count as
  // absent.
  return !ec;
}

bool regular_file_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool names_unreachable_folder(int error) noexcept {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace olvex::utils
