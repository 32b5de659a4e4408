#include "instance/helpers/mods/read_buffers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "utils/regular_file.hpp"

namespace olvex::instance::helpers::mods {

std::string ReadBufferPool::take() {
  const std::scoped_lock lock(mutex_);
  if (free_.empty()) return {};
  std::string buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void ReadBufferPool::give(std::string buffer) {
  const std::scoped_lock lock(mutex_);
  free_.push_back(std::move(buffer));
}

bool read_whole_file_into(const std::filesystem::path& path, std::string& buffer) {
  // A FIFO named like a mod would hold the listing for good.
  auto opened = utils::open_regular_file(path);
  if (!opened) return false;
  const int fd = *opened;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  // One byte more than the size the file claims, so a file that grew shows it at once. A buffer
  // too small is given up first and remade at the size wanted: growing it in place would double
  // its room, and hold the old and the new at once.
  const std::size_t wanted = static_cast<std::size_t>(info.st_size) + 1;
  if (buffer.capacity() < wanted) {
    std::string().swap(buffer);
    buffer.reserve(wanted);
  }
  buffer.resize(wanted);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() + 64 * 1024);
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  buffer.resize(filled);
  return true;
}

}  // namespace olvex::instance::helpers::mods
