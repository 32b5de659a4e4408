#pragma once
// What the Forge, NeoForge and OptiFine installer tests share: jars built from entries (links
// among them), an instance laid out in a temporary game folder, and the fixture profiles.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::helpers::loader::testing {

namespace fs = std::filesystem;

struct JarEntry {
  std::string name;
  std::string content;
  bool link = false;  // a Unix symbolic link whose target is `content`
};

// A ZIP archive of the entries, in order, deflated.
inline void write_jar(const fs::path& path, const std::vector<JarEntry>& entries) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "cannot create " << path;
  for (const JarEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/') && entry.content.empty() && !entry.link) {
      index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    if (entry.link) {
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game folder with one instance "Inst" (not isolated): versions/Inst holds its files, and
// libraries/ sits beside versions/.
struct GameFolder {
  test::TempDir dir{"olvex-loader"};
  fs::path root() const { return dir.path(); }
  fs::path libraries() const { return dir.path() / "libraries"; }
  fs::path version_dir() const { return dir.path() / "versions" / "Inst"; }

  Instance instance(ModLoaderType type, std::string loader_version, std::string game_version = "1.20.1") const {
    Instance made;
    made.id = "5a4e0d0e-5b1c-4c7a-9a43-3f1f8f6b2f10";
    made.name = "Inst";
    made.version = std::move(game_version);
    made.version_path = version_dir();
    made.mod_loader.loader_type = type;
    made.mod_loader.version = std::move(loader_version);
    made.mod_loader.status = ModLoaderStatus::Downloading;
    fs::create_directories(version_dir());
    fs::create_directories(libraries());
    return made;
  }
};

}  // namespace olvex::instance::helpers::loader::testing
