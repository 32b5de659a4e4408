#pragma once
// The process-wide memory of files whose content a publish has already checked (the job's pack
// above all): a path with the size and last-write time the file system reported then. A file
// whose size and time still match need not be read again. Kept for the whole run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace olvex::instance::modpack_publish::manifest {

struct VerifiedFile {
  std::uint64_t size = 0;
  // The file system's 64-bit time stamp of the last write.
  std::int64_t last_write = 0;
  friend bool operator==(const VerifiedFile&, const VerifiedFile&) = default;
};

// Records the file, replacing what an earlier check of the same path recorded.
void remember_verified_file(const std::string& path, std::uint64_t size, std::int64_t last_write);
// What was recorded for the path, none when nothing was.
std::optional<VerifiedFile> remembered_verified_file(const std::string& path);

// The size and last-write time the file system reports for the file now; none when it cannot
// be looked at.
std::optional<VerifiedFile> file_as_it_is(const std::filesystem::path& path);
// Records the file as it is now (remember_verified_file); nothing when it cannot be looked at.
void remember_file_as_it_is(const std::filesystem::path& path);

}  // namespace olvex::instance::modpack_publish::manifest
