#pragma once
// What the tests of the instance helpers share: the folder pieces of the configuration tests,
// a game directory builder and a snapshot of a folder tree to compare before and after.

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher_config/config_test_support.hpp"

namespace olvex::instance::helpers::testing {

namespace fs = std::filesystem;
using launcher_config::testing::read_text;
using launcher_config::testing::TempDir;
using launcher_config::testing::write_text;

// Every file under `root` by its relative path with its content, and every folder with "/".
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      out[relative + "/"] = "";
    } else {
      out[relative] = read_text(entry.path());
    }
  }
  return out;
}

// A ZIP archive of the given entries, stored uncompressed.
inline void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "cannot create " << path;
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// A client jar whose "version.json" names the game version.
inline void write_client_jar(const fs::path& path, std::string_view game_version) {
  write_zip(path, {{"version.json", R"({"id":")" + std::string(game_version) + R"(","name":"x"})"},
                   {"net/minecraft/client/main/Main.class", std::string(64, '\0')}});
}

// An instance folder versions/<folder> with its version JSON and a client jar of any bytes.
inline fs::path write_instance_folder(const fs::path& game_dir, std::string_view folder, std::string_view json,
                                      std::string_view jar = "not a zip") {
  const fs::path dir = game_dir / "versions" / folder;
  write_text(dir / (std::string(folder) + ".json"), json);
  write_text(dir / (std::string(folder) + ".jar"), jar);
  return dir;
}

}  // namespace olvex::instance::helpers::testing
