#pragma once
// Listing a ZIP archive's central directory through a range source, without the archive's
// data: one tail request normally holds the end record and the whole directory; a larger
// directory costs exactly one more request, and a zip64 end record outside the tail one more.
//
// What is refused: multi-disk archives, archives with bytes in front of their records (the
// directory must end where the end records begin), directories of more than 500,000 entries or
// 64 MiB, entry names that are not UTF-8 (or, without the language encoding flag, not ASCII),
// duplicate names, and entries whose data could not lie before the directory. All offsets and
// sizes from the archive are checked with overflow-safe arithmetic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tasks/download/range_source.hpp"
#include "tasks/download/zip_listing.hpp"

namespace olvex::tasks::download {

inline constexpr std::uint64_t kZipTailBytes = 131'072;
inline constexpr std::uint64_t kMaxDirectoryEntries = 500'000;
inline constexpr std::uint64_t kMaxDirectoryBytes = 67'108'864;
// The refusal of an archive or entry that names a disk other than the first.
inline constexpr std::string_view kMultiDiskRefusal = "multi-disk archives are not supported";
// The lead of the refusal of a name that two entries share; the name follows.
inline constexpr std::string_view kDuplicateEntryLead = "duplicate entry ";

boost::asio::awaitable<RangeResult<ZipListing>> range_zip_central_directory(const RangeSource& source);

// The position of the end of central directory record in the archive's last bytes: the highest
// position whose signature matches and whose comment runs exactly to the end.
std::optional<std::size_t> find_end_record(std::string_view tail);

// `count` central directory headers from the start of `directory`.
RangeResult<std::vector<ZipEntry>> parse_central_directory_entries(std::string_view directory, std::uint64_t count);

// Little-endian fields; the caller has checked that the field lies inside `bytes`.
std::uint16_t read_le_u16(std::string_view bytes, std::size_t offset) noexcept;
std::uint32_t read_le_u32(std::string_view bytes, std::size_t offset) noexcept;
std::uint64_t read_le_u64(std::string_view bytes, std::size_t offset) noexcept;

}  // namespace olvex::tasks::download
