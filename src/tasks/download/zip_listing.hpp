#pragma once
// The central directory of a ZIP archive as the remote reader lists it. A listing is a plain
// value: callers cache it as JSON and later hand it back, with a new source for the same
// archive, to read entries; its offsets mean something only for the archive it came from.
//
// JSON form: ZipEntry {"name","crc32","size","compressedSize","headerOffset","method","flags",
// "madeBy","externalAttributes"}, ZipListing {"totalLen","directoryOffset","entries"}, written
// in that order. Reading takes the keys in any order, or the values as an array in field
// order; other keys are skipped and every key is required.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::tasks::download {

struct ZipEntry {
  // As stored in the central directory (UTF-8); unique within a listing.
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  // Where the entry's local file header begins.
  std::uint64_t header_offset = 0;
  // 0 stored, 8 deflated; other methods are listed but cannot be read.
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  // The high byte is the host system (3 is Unix).
  std::uint16_t made_by = 0;
  // For Unix hosts the file mode sits in the high 16 bits.
  std::uint32_t external_attributes = 0;

  friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};
OLVEX_RECORD_DECLARE(ZipEntry)

struct ZipListing {
  std::uint64_t total_len = 0;
  // Every entry's data ends at or before it.
  std::uint64_t directory_offset = 0;
  std::vector<ZipEntry> entries;

  friend bool operator==(const ZipListing&, const ZipListing&) = default;
};
OLVEX_RECORD_DECLARE(ZipListing)

// The entries of a cached listing, read from their JSON text (an array of entries).
json::JsonResult<std::vector<ZipEntry>> zip_entry_deserialize(std::string_view text);

}  // namespace olvex::tasks::download
