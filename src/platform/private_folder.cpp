#include "platform/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/io_error.hpp"

namespace olvex::platform {

utils::Result<void, std::string> narrow_to_private_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error().to_string());
  struct stat info{};
  const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  const bool narrowed = ours && ((info.st_mode & 0777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  if (!narrowed) return utils::fail(folder.string() + " is not a private folder");
  return utils::ok;
}

}  // namespace olvex::platform
