#pragma once
// What a file's metadata says about its content: two stamps that are equal mean the file was not
// written in between, as far as the file system can tell. Used where reading a file again would
// cost more than remembering what it held (the executable's digest, the instance refresh).
//
// A stamp can only be trusted once the file system's clock has moved past the file's last
// change: a file changed again within the same timestamp tick, at the same size and in place,
// keeps its stamp. A stamp taken too soon after the change is "unsettled": whoever remembers
// content by it must read the file again next time.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace olvex::utils {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;  // content written
  std::int64_t ctime_ns = 0;  // content or metadata changed, also by a copy that kept the mtime
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const struct stat& info) noexcept;

// The stamp of the file at `path` (links followed), or none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The same for a path as text, for walks that stat many files and build no path objects.
std::optional<FileStamp> file_stamp(const std::string& path);
// The same for a path relative to the open folder `dir_fd`: a walk over many files of one
// folder spares the kernel the lookup of the folder's own path for each.
std::optional<FileStamp> file_stamp_at(int dir_fd, const char* relative);
// The stamp of an open file.
std::optional<FileStamp> file_stamp(int fd);

// The wall clock in nanoseconds, the clock file systems stamp files with.
std::int64_t wall_clock_ns() noexcept;

// True when a later change of the file is bound to give another stamp: its last change lies
// before `now_ns` by more than the file system's timestamp tick. File systems that keep whole
// seconds (FAT keeps two) are given two seconds; the others a few scheduler ticks. A stamp in
// the future (a clock set back, a network share's clock) is never settled.
bool is_settled(const FileStamp& stamp, std::int64_t now_ns) noexcept;

}  // namespace olvex::utils
