#pragma once
// Files the modpack update tests lay out in an instance folder, and the key a record gives them.

#include <filesystem>
#include <fstream>
#include <string>

#include "instance/modpack_update/plan_records.hpp"
#include "support/digest.hpp"

namespace olvex::instance::modpack_update::testing {

// Writes the bytes at `path`, making its folders first.
inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline FileKey key_of(const std::string& bytes) { return FileKey{test::sha1_hex(bytes), bytes.size()}; }

}  // namespace olvex::instance::modpack_update::testing
