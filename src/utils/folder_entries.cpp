/*
 * Lists a folder through a second handle opened on "." relative to the caller's. A duplicated
 * descriptor would share its read position with the original; a fresh open starts at the first
 * entry and leaves the caller's position alone.
 */
#include "utils/folder_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace olvex::utils {

Result<void, IoError> for_each_folder_entry(int folder_fd,
                                            const std::function<bool(std::string_view name, unsigned char type)>& on_entry) {
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last_os_error());
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return fail(IoError::from_errno(code));
  }
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      const int code = errno;
      ::closedir(listing);
      if (code != 0) return fail(IoError::from_errno(code));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!on_entry(name, entry->d_type)) break;
  }
  ::closedir(listing);
  return {};
}

}  // namespace olvex::utils
