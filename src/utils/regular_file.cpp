#include "utils/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace olvex::utils {
namespace {

IoError refusal(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return IoError::from_errno(EISDIR);
  return IoError::custom(IoErrorKind::InvalidInput, std::string(kNotRegularFileMessage));
}

}  // namespace

Result<int, IoError> open_regular_file(const std::filesystem::path& path) {
  // Asked first so that a device is never opened at all; asked again on the descriptor, in
  // case the name was swapped meanwhile.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(IoError::last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(refusal(st));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(IoError::last_os_error());
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const IoError error = S_ISREG(st.st_mode) ? IoError::last_os_error() : refusal(st);
    ::close(fd);
    return fail(error);
  }
  // Reads of a regular file never wait on a writer; the flag only mattered for the open.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  OLVEX_TRY(const int fd, open_regular_file(path));
  const auto too_large = [limit] {
    return IoError::custom(IoErrorKind::FileTooLarge, "file is larger than " + std::to_string(limit) + " bytes");
  };
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return fail(too_large());
  }
  // The file may grow while it is read: no more than the limit and one byte are taken.
  OLVEX_TRY(std::string out, read_up_to(fd, limit + 1));
  if (out.size() > limit) return fail(too_large());
  return out;
}

Result<std::string, IoError> read_up_to(int fd, std::uint64_t max_bytes) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
  }
  char buffer[64 * 1024];
  while (out.size() < max_bytes) {
    const std::uint64_t room = max_bytes - out.size();
    const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const IoError error = IoError::last_os_error();
      ::close(fd);
      return fail(error);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace olvex::utils
