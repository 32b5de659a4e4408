#pragma once
// Files the modpack update tests lay out in an instance folder, and the key a record gives them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "instance/modpack_update/plan_records.hpp"
#include "support/digest.hpp"

namespace olvex::instance::modpack_update::testing {

// Writes the bytes at `path`, making its folders first.
inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline FileKey key_of(const std::string& bytes) { return FileKey{test::sha1_hex(bytes), bytes.size()}; }

// Rewrites the null origin of the fixture instance's "olvexcfg.json" at `instance` into
// `origin` (a JSON object's text); false when the record has none.
inline bool replace_null_origin(const std::filesystem::path& instance, std::string_view origin) {
  const std::filesystem::path record = instance / "olvexcfg.json";
  std::ifstream in(record, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  constexpr std::string_view kNone = "\"origin\": null";
  const auto at = text.find(kNone);
  if (at == std::string::npos) return false;
  text.replace(at, kNone.size(), "\"origin\": " + std::string(origin));
  write(record, text);
  return true;
}

// Makes the fixture instance follow version "v1" of the Modrinth pack `project`.
inline bool follow_modrinth_pack(const std::filesystem::path& instance, std::string_view project = "pack") {
  return replace_null_origin(instance, std::string(R"({"platform": "modrinth", "projectId": ")") + std::string(project) +
                                           R"(", "versionId": "v1", "gameVersion": "1.20.1", "loaderType": "Fabric"})");
}

}  // namespace olvex::instance::modpack_update::testing
