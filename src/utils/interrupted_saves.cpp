#include "utils/interrupted_saves.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace olvex::utils {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kHexDigits = 16;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(info.st_mtim.tv_sec) +
                                                                        nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

bool is_interrupted_save_name(std::string_view name) noexcept {
  // "." + name (at least one character) + "." + 16 hex digits + ".tmp"
  if (name.size() < 1 + 1 + 1 + kHexDigits + kSuffix.size()) return false;
  if (name.front() != '.' || !name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  const std::string_view hex = name.substr(name.size() - kHexDigits);
  for (const char c : hex) {
    if (!is_lower_hex(c)) return false;
  }
  name.remove_suffix(kHexDigits);
  return name.back() == '.';
}

std::vector<std::filesystem::path> remove_interrupted_saves(const std::filesystem::path& folder,
                                                            std::chrono::system_clock::time_point older_than) {
  std::vector<std::filesystem::path> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return removed;
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_interrupted_save_name(entry->d_name)) continue;
    struct stat info{};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (modified_at(info) >= older_than) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) removed.push_back(folder / entry->d_name);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace olvex::utils
