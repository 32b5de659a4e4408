// The names of the update work directory: which keys may name a file, and removing the plan
// cache whatever stands in its place.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/work_dir.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// A key that passes as a SHA-1 must be 40 lower-case hex digits. The table tries 39 and 41 digits,
// upper case and a "g", all of which still name a file.
TEST(WorkDirTest, KeysNameAFileOnlyAsOnePlainComponent) {
  struct Case {
    std::string key;
    bool file_key;
    bool sha1_key;
  };
  // The key with the zero byte is built with its length, as a plain literal would end at "a" and
  // become a valid key.
  const std::vector<Case> cases = {
      {"1.2.3+build", true, false},
      {"0123456789abcdef0123456789abcdef01234567", true, true},
      {"0123456789ABCDEF0123456789ABCDEF01234567", true, false},
      {"0123456789abcdef0123456789abcdef0123456", true, false},
      {"0123456789abcdef0123456789abcdef012345678", true, false},
      {"g123456789abcdef0123456789abcdef01234567", true, false},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {std::string("a\0b", 3), false, false},
      {"C:x", false, false},
      {"x.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_file_key(c.key), c.file_key);
    EXPECT_EQ(is_sha1_key(c.key), c.sha1_key);
    // A path is given for SHA-1 keys alone; "1.2.3+build" is a good file key but gets none.
    EXPECT_EQ(remote_archive_path(fs::path("/i"), c.key).has_value(), c.sha1_key);
  }
  EXPECT_EQ(remote_archive_path(fs::path("/i"), cases[1].key),
            fs::path("/i/.olvex-update/remote/0123456789abcdef0123456789abcdef01234567.zip"));
}

TEST(WorkDirTest, RemovingThePlanCacheNeverFails) {
  test::TempDir dir;
  const fs::path path = dir.path() / ".olvex-update" / "plan-cache.json";
  // The first call finds neither the file nor its folder.
  remove_plan_cache(dir.path());
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "{}";
  remove_plan_cache(dir.path());
  EXPECT_FALSE(fs::exists(path));

  // An empty directory could be deleted by a plain remove call, so its survival shows that the
  // kind of entry matters.
  fs::create_directories(path);
  remove_plan_cache(dir.path());
  EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
