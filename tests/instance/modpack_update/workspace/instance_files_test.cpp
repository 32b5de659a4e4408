// Whether an instance holds a file in its plain or ".disabled" form.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/instance_files.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Each path is judged against real files and folders on disk, so a false has to come from the kind
// of entry or the form of the path wherever something stands there.
TEST(InstanceFilesTest, APlainOrDisabledRegularFileCountsAndNothingElseDoes) {
  test::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  auto put = [&](const std::string& relative) {
    fs::create_directories((instance / relative).parent_path());
    std::ofstream(instance / relative) << "x";
  };
  put("mods/a.jar");
  put("mods/b.jar.disabled");
  put("config/c.toml");
  put("mods/aux.jar");
  fs::create_directories(instance / "mods/dir.jar");
  fs::create_directories(instance / "mods/dir2.jar.disabled");
  // The link's target is a regular file that counts under its own name, so the false expected for
  // the link shows that links are not followed.
  fs::create_symlink(instance / "mods/a.jar", instance / "mods/link.jar");
  // This lands beside the instance folder and does exist, so its false means the path was refused,
  // not that nothing was found.
  put("../outside.txt");

  // The suffix works one way: "mods/b.jar" is found through its disabled twin, but
  // "config/c.toml.disabled" is not found through the plain "config/c.toml".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mods/a.jar", true},          {"mods/b.jar", true},          {"mods/b.jar.disabled", true},
      {"config/c.toml", true},       {"config/c.toml.disabled", false}, {"mods/dir.jar", false},
      {"mods/dir2.jar", false},      {"mods/link.jar", false},      {"mods/missing.jar", false},
      {"../outside.txt", false},     {"mods/a.jar/x", false},       {"", false},
      {"mods/aux.jar", true},        {"/mods/a.jar", false},        {"mods\\a.jar", false},
  };
  for (const auto& [relative, exists] : cases) EXPECT_EQ(instance_file_exists(instance, relative), exists) << relative;
  EXPECT_FALSE(instance_file_exists(dir.path() / "no-instance", "mods/a.jar"));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
