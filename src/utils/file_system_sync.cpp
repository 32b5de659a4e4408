/*
 * Finds the optional flush by casting across to an unrelated base, which works because FileOps is
 * polymorphic.
 */
#include "utils/file_system_sync.hpp"

#include <unistd.h>

namespace olvex::utils {

Result<void, IoError> sync_file_system(FileOps& ops, int fd) {
  if (auto* own = dynamic_cast<FileSystemSync*>(&ops)) return own->sync_file_system(fd);
  if (::syncfs(fd) != 0) return fail(IoError::last_os_error());
  return ok;
}

}  // namespace olvex::utils
