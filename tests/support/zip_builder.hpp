#pragma once
// Writing test archives with libzip: files, folders and links under any name (unsafe ones and
// names that are not UTF-8 included), with the Unix mode or DOS attributes a test needs.
//
//   test::write_zip(dir / "pack.zip", {{"a/b.txt", "text"}, test::ZipItem::link("l", "../x")});

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace olvex::test {

struct ZipItem {
  std::string name;  // stored as given, byte for byte (a NUL included)
  std::string content{};
  // Unix mode of the entry (type and permission bits); none: libzip's default.
  std::optional<mode_t> unix_mode{};
  // DOS attributes (the entry then counts as made on DOS).
  std::optional<std::uint32_t> dos_attributes{};
  bool stored = false;  // no compression

  static ZipItem link(std::string name, std::string target);
  static ZipItem folder(std::string name);  // the name should end in "/"
};

// Writes the archive; a failure fails the running test.
std::filesystem::path write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// Regular files below `root` by relative "/" path, with their contents; links are listed as
// "-> target". Hidden temporary files are listed like any other.
std::vector<std::pair<std::string, std::string>> tree_listing(const std::filesystem::path& root);

}  // namespace olvex::test
