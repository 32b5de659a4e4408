#pragma once
// Planning the range reads of located pack entries: the wanted entries sorted by pack and
// offset, neighbours grouped into one read of a contiguous stretch of one pack as long as the
// bytes skipped between two entries stay within 64 KiB and the whole stretch within 8 MiB.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/packs/pack_location.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::packs {

inline constexpr std::uint64_t kMaxGroupGap = 65'536;
inline constexpr std::uint64_t kMaxGroupSpan = 8'388'608;

// One wanted entry; `flag` is the caller's and is carried along unread.
struct PackEntryTarget {
  std::string sha1;
  std::filesystem::path target;
  std::uint8_t flag = 0;
  friend bool operator==(const PackEntryTarget&, const PackEntryTarget&) = default;
};

struct PlannedEntry {
  PackEntryTarget target;
  EntryLocation location;
  friend bool operator==(const PlannedEntry&, const PlannedEntry&) = default;
};

// Entries of one pack in offset order, read with one request; `generation` is that of the
// answer they were planned from.
struct PackReadGroup {
  std::vector<PlannedEntry> entries;
  std::uint64_t generation = 0;
  friend bool operator==(const PackReadGroup&, const PackReadGroup&) = default;
};

// "MODPACK_UPDATE_REMOTE_INVALID" when the answer holds no entry for one of the targets.
utils::Result<std::vector<PackReadGroup>, utils::OlvexError> plan_pack_reads(const Located& located,
                                                                            std::uint64_t generation,
                                                                            const std::vector<PackEntryTarget>& targets);

}  // namespace olvex::instance::modpack_update::packs
