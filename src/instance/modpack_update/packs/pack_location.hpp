#pragma once
// The answer of the channel's locate request: the packs that hold the wanted files and, per
// file SHA-1, where its data lies in which pack. Only read.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::instance::modpack_update {

struct PackLocation {
  std::int64_t id = 0;
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  friend bool operator==(const PackLocation&, const PackLocation&) = default;
};
OLVEX_RECORD_DECLARE(PackLocation)

// compress_type 0 is stored, 8 raw deflate; others are refused when the entry is extracted.
struct EntryLocation {
  std::int64_t pack = 0;
  std::uint64_t data_offset = 0;
  std::uint16_t compress_type = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  friend bool operator==(const EntryLocation&, const EntryLocation&) = default;
};
OLVEX_RECORD_DECLARE(EntryLocation)

struct Located {
  std::vector<PackLocation> packs;
  // By SHA-1 text as the service wrote it; a key given twice keeps the later entry.
  std::map<std::string, EntryLocation> entries;
  friend bool operator==(const Located&, const Located&) = default;
};
OLVEX_RECORD_DECLARE(Located)

}  // namespace olvex::instance::modpack_update
