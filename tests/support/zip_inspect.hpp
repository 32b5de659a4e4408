#pragma once
// What Python's zipfile and Info-ZIP's unzip make of an archive the launcher wrote: the checks
// of every test that writes ZIP files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace olvex::test {

struct InspectedZipEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t flag_bits = 0;
  std::string sha1;  // of the content read back; empty with names_only
  std::uint64_t header_offset = 0;
  std::uint32_t method = 0;
  std::uint32_t create_system = 0;  // 3: Unix
  std::uint32_t mode = 0;           // the Unix mode in the external attributes
  std::uint64_t data_offset = 0;    // where the local header says the data begins
  std::vector<std::uint64_t> local_zip64;  // the local header's ZIP64 extra values, in order
};

struct InspectedZip {
  bool readable = false;             // zipfile opened it
  std::string raw;                   // the script's output, for failure messages
  std::optional<std::string> bad_entry;  // testzip's answer (never set with names_only)
  std::vector<std::string> dates;    // distinct modification times
  std::vector<std::string> dirs;     // folder entries
  std::vector<std::uint64_t> methods;  // distinct compression methods
  std::string comment;
  std::uint64_t count = 0;
  std::vector<InspectedZipEntry> entries;
  std::vector<std::string> names() const;
};

// zipfile's view; with names_only the content is neither tested nor hashed.
InspectedZip inspect_zip(const std::filesystem::path& archive, bool names_only = false);

// `unzip -tqq`: empty when every entry tests good, else what unzip printed.
std::string unzip_test_failures(const std::filesystem::path& archive);

// What `zipinfo -v` prints of the archive (its standard error joined in).
std::string zipinfo_verbose(const std::filesystem::path& archive);

}  // namespace olvex::test
