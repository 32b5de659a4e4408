#include "instance/helpers/client_jar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "instance/version/client_jar.hpp"
#include "utils/io_error.hpp"

namespace olvex::instance::helpers {

utils::Result<std::optional<std::string>, std::string> game_version_from_client_jar(const std::filesystem::path& jar) {
  // Opened here first so that a file that cannot be read gives the system's own text; what
  // libzip then refuses is a file that was read and is no archive.
  const int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error().to_string());
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return utils::fail(utils::IoError::from_errno(error).to_string());
  }
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    return std::optional<std::string>{};
  }
  auto version = version::detect_game_version_from_client_jar(archive);
  zip_discard(archive);
  return version;
}

}  // namespace olvex::instance::helpers
