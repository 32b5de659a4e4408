#pragma once
// The entries of one local archive that are extracted together, as the commit and the staging
// prefetch cut them and the archive jobs carry them out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace olvex::instance::modpack_update::apply {

// Entries of one local archive extracted together: at most 64 files and 64 MiB of expected
// size, a larger single file alone.
struct ArchiveItem {
  std::string entry;
  std::filesystem::path dest;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const ArchiveItem&, const ArchiveItem&) = default;
};
struct ArchiveBatch {
  std::filesystem::path archive;
  std::vector<ArchiveItem> items;
  friend bool operator==(const ArchiveBatch&, const ArchiveBatch&) = default;
};
inline constexpr std::size_t kArchiveBatchFiles = 64;
inline constexpr std::uint64_t kArchiveBatchBytes = 67'108'864;

}  // namespace olvex::instance::modpack_update::apply
