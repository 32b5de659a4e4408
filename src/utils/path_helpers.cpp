#include "utils/path_helpers.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "utils/atomic_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunningExecutable = "/proc/self/exe";

}  // namespace

bool detect_portable_marker(const fs::path& executable) {
  const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char marker[4] = {};
  bool portable = false;
  if (::lseek(fd, -12, SEEK_END) >= 0) {
    std::size_t got = 0;
    while (got < sizeof marker) {
      const ssize_t n = ::read(fd, marker + got, sizeof marker - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    portable = got == sizeof marker && std::string_view(marker, 4) == "PORT";
  }
  ::close(fd);
  return portable;
}

bool detect_portable_marker() { return detect_portable_marker(kRunningExecutable); }

bool PortableFlag::get() const {
  static const bool portable = detect_portable_marker();
  return portable;
}

Result<fs::path, IoError> resolve_app_data_path(const AppDirectories& dirs,
                                                std::string_view relative) {
  return resolve_app_data_path(dirs, relative, IS_PORTABLE.get());
}

Result<fs::path, IoError> resolve_app_data_path(const AppDirectories& dirs,
                                                std::string_view relative, bool portable) {
  auto base = portable ? dirs.app_data_dir() : dirs.resource_dir();
  if (!base) return fail(IoError::custom(IoErrorKind::Other, std::move(base).error()));
  return *base / fs::path(relative);
}

Result<fs::path, std::string> resolve_app_data_subpath(const AppDirectories& dirs, std::string_view relative) {
  auto base = dirs.app_data_dir();
  if (!base) return fail(std::move(base).error());
  return *base / fs::path(relative);
}

std::vector<std::string> read_resource_or_cached_lines(const AppDirectories& dirs,
                                                       std::string_view relative,
                                                       bool from_cache) {
  return read_resource_or_cached_lines(dirs, relative, from_cache, IS_PORTABLE.get());
}

std::vector<std::string> read_resource_or_cached_lines(const AppDirectories& dirs,
                                                       std::string_view relative, bool from_cache,
                                                       bool portable) {
  auto base = from_cache ? dirs.app_cache_dir() : (portable ? dirs.app_data_dir() : dirs.resource_dir());
  if (!base) return {};
  const auto text = read_text_file(*base / fs::path(relative));
  if (!text) return {};
  return split_resource_lines(*text);
}

std::vector<std::string> split_resource_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(trim_unicode_white_space(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace olvex::utils
