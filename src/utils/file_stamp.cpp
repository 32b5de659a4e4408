/*
 * Turns the stat data of a file into a comparable stamp and judges whether that stamp is old
 * enough to rely on. The lookups differ only in how the file is named; each passes a successful
 * stat through stamp_of and turns a failure into an empty optional. A caller pairs a stamp with a
 * wall_clock_ns reading and gives both to is_settled.
 */
#include "utils/file_stamp.hpp"

#include <fcntl.h>
#include <time.h>

#include <algorithm>

namespace olvex::utils {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// Kernels stamp files from a clock that moves once per scheduler tick (at most 10 ms).
constexpr std::int64_t kFineTickMarginNs = 20'000'000;
// Comes to 2.02 seconds: the coarsest tick plus the fine margin.
constexpr std::int64_t kCoarseTickMarginNs = 2 * kNsPerSecond + kFineTickMarginNs;

std::int64_t ns_of(const struct timespec& time) noexcept {
  return static_cast<std::int64_t>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

}  // namespace

FileStamp stamp_of(const struct stat& info) noexcept {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), ns_of(info.st_mtim), ns_of(info.st_ctim)};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::optional<FileStamp> file_stamp_at(int dir_fd, const char* relative) {
  struct stat info {};
  if (::fstatat(dir_fd, relative, &info, 0) != 0) return std::nullopt;
  return stamp_of(info);
}

std::optional<FileStamp> file_stamp(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::int64_t wall_clock_ns() noexcept {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now);
}

// A stamp of exactly 10 s in both times settles only after 12.02 s; with 10.5 s in either, the
// fine margin applies and 10.52 s is the limit.
bool is_settled(const FileStamp& stamp, std::int64_t now_ns) noexcept {
  const bool whole_seconds = stamp.mtime_ns % kNsPerSecond == 0 && stamp.ctime_ns % kNsPerSecond == 0;
  const std::int64_t margin = whole_seconds ? kCoarseTickMarginNs : kFineTickMarginNs;
  // The later time decides, since a change of metadata moves ctime alone.
  return std::max(stamp.mtime_ns, stamp.ctime_ns) < now_ns - margin;
}

}  // namespace olvex::utils
