/*
 * Names the run's log file after a Unix second and later reads that number back out of file names
 * to decide which files to delete. The purge takes a cutoff from the injected clock, lists the
 * directory in full and only then unlinks, reporting each failure through the logger it was given.
 * Naming and parsing share the prefix and suffix constants, so changing either one puts files
 * already on disk beyond the purge's reach.
 */
#include "utils/logging/launcher_log_files.hpp"

#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "utils/logging/logger.hpp"

namespace olvex::utils::logging {

namespace {

constexpr std::string_view kLogTarget = "app_lib::utils::logging";
constexpr std::string_view kNamePrefix = "launcher_log_";
constexpr std::string_view kNameSuffix = ".log";

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string launcher_log_file_name_at(std::int64_t seconds) {
  // The suffix is left off here and added by launcher_log_file_path. Clamping keeps a minus sign
  // out of the name, which launcher_log_timestamp would reject as a non-digit.
  return std::string(kNamePrefix) + std::to_string(seconds < 0 ? 0 : seconds);
}

const std::string& launcher_log_file_name() {
  static const std::string name =
      launcher_log_file_name_at(unix_seconds(std::chrono::system_clock::now()));
  return name;
}

std::filesystem::path launcher_log_file_path(const std::filesystem::path& launcher_log_dir) {
  return launcher_log_dir / (launcher_log_file_name() + std::string(kNameSuffix));
}

Result<std::filesystem::path, IoError> get_launcher_log_dir(
    const std::filesystem::path& app_log_dir) {
  std::filesystem::path dir = app_log_dir / "launcher";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(IoError::from_error_code(ec));
  return dir;
}

std::optional<std::uint64_t> launcher_log_timestamp(std::string_view name) {
  if (!name.starts_with(kNamePrefix) || !name.ends_with(kNameSuffix)) return std::nullopt;
  // "launcher_log_.log" is exactly 13 + 4 characters and passes both tests above with no digits
  // between them.
  if (name.size() <= kNamePrefix.size() + kNameSuffix.size()) return std::nullopt;
  const std::string_view digits =
      name.substr(kNamePrefix.size(), name.size() - kNamePrefix.size() - kNameSuffix.size());
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits beyond 64 bits, such as twenty nines, give an out-of-range error here; the name then
  // counts as undated and its file is kept.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::uint64_t launcher_log_cutoff(std::chrono::system_clock::time_point now) {
  const std::int64_t seconds = unix_seconds(now);
  if (seconds < 0) return 0;
  const auto s = static_cast<std::uint64_t>(seconds);
  // Unsigned subtraction would wrap to a huge cutoff and make every file old. At second 1,000,000,
  // which is below 2,592,000, the cutoff is 0, and no stamp is less than 0.
  return s < kLauncherLogMaxAgeSeconds ? 0 : s - kLauncherLogMaxAgeSeconds;
}

void purge_old_launcher_logs(const std::filesystem::path& app_log_dir, const WallClock& now,
                             Logger& logger) {
  auto dir = get_launcher_log_dir(app_log_dir);
  if (!dir) return;
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0) return;
  const std::uint64_t cutoff = launcher_log_cutoff(now());

  // The whole listing first: a directory that cannot be read to the end is left alone.
  std::vector<std::filesystem::path> old_files;
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto stamp = launcher_log_timestamp(name);
    if (stamp && *stamp < cutoff) old_files.push_back(it->path());
  }
  // A failed increment also ends the iteration, so only ec tells a broken listing from a complete
  // one.
  if (ec) return;

  for (const auto& path : old_files) {
    // unlink, not remove: a folder that happens to carry a log file's name is never deleted.
    if (::unlink(path.c_str()) != 0) {
      // errno is captured before any other call can overwrite it.
      const IoError error = IoError::from_errno(errno);
      OLVEX_LOG_WITH(logger, Level::Warn, kLogTarget, "Failed to remove {}: {}", path,
                     error.to_string());
    }
  }
}

void purge_old_launcher_logs(const std::filesystem::path& app_log_dir, const WallClock& now) {
  purge_old_launcher_logs(app_log_dir, now, Logger::global());
}

}  // namespace olvex::utils::logging
