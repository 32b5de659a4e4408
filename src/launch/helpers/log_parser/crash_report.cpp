#include "launch/helpers/log_parser/crash_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "utils/utf8_lossy.hpp"

namespace olvex::launch {

namespace {

const std::regex& crash_report_pattern() {
  static const std::regex pattern("^#@!@# Game crashed! Crash report saved to: #@!@# (.+)$");
  return pattern;
}

}  // namespace

std::optional<std::string> find_crash_report_path(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_match(line.begin(), line.end(), match, crash_report_pattern())) return match[1].str();
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

namespace {

// The last `count` bytes of the file, or none when it cannot be read.
std::optional<std::string> read_tail(const std::filesystem::path& path, std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> tail;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t start = size > count ? size - count : 0;
    std::string bytes(size - start, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A log cut short meanwhile gives what was there.
    bytes.resize(done);
    tail = std::move(bytes);
  }
  ::close(fd);
  return tail;
}

}  // namespace

std::optional<std::string> crash_report_path_in_log(const std::filesystem::path& game_log) {
  auto tail = read_tail(game_log, kCrashLineSearchBytes);
  if (!tail || !utils::is_valid_utf8(*tail)) return std::nullopt;
  return find_crash_report_path(*tail);
}

}  // namespace olvex::launch
