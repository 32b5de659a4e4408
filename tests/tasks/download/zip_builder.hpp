#pragma once
// A small ZIP writer for the reader's tests: every field the reader looks at can be set or
// broken on purpose (zip64 values in the extra field, zip64 end records, a prefix in front of
// the archive, a comment, a local header naming another entry, a wrong CRC or size).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olvex::tasks::download::test {

struct TestEntry {
  std::string name;
  std::string content;
  bool deflate = false;
  std::uint16_t flags = 0;
  // Written in place of 0 or 8.
  std::optional<std::uint16_t> method;
  // Sizes and offset as 0xFFFFFFFF in the central header, the values in a zip64 extra field.
  bool zip64_values = false;
  // Extra records written in front of the zip64 field (or alone).
  std::string extra_before;
  // Leave the compressed size out of the zip64 field although it is marked.
  bool zip64_field_without_compressed = false;
  std::optional<std::string> local_name;
  // Bytes stored after the entry's data and counted in its compressed size.
  std::string junk_after_data;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> declared_size;
  std::uint16_t made_by = 0x031E;
  std::uint32_t external_attributes = 0100644u << 16;
};

struct TestArchiveOptions {
  // Bytes in front of the archive; offsets stay relative to the archive's own start.
  std::string prefix;
  std::string comment;
  // Classic end record with 0xFFFF / 0xFFFFFFFF markers, and the zip64 end record and locator.
  bool zip64_end = false;
  // Leave the locator out (with zip64_end).
  bool omit_locator = false;
  // The zip64 end record's extensible data sector, between the record and its locator.
  std::string zip64_extensible_data;
  std::string trailing;
};

std::string build_test_zip(const std::vector<TestEntry>& entries, const TestArchiveOptions& options = {});

// The CRC-32 of ZIP files.
std::uint32_t zip_crc32(const std::string& data);
std::string raw_deflate(const std::string& data);

void put_u16(std::string& out, std::uint16_t value);
void put_u32(std::string& out, std::uint32_t value);
void put_u64(std::string& out, std::uint64_t value);

}  // namespace olvex::tasks::download::test
