// The file commands of the running launcher (`olvex invoke`) on trees that hold links to
// folders outside them: what is removed and what must stay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;

// Each case builds a fresh home with a victim folder outside HOME and links leading to it, then
// has the launcher delete one path. The named link or tree must be gone, while the victim's files,
// which can be reached through the links, must remain.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// symlink_status looks at the link and not at its target, so a link counts as existing even if it
// dangles.
bool exists_itself(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

TEST(DeleteDirectoryInvokeTest, NeverFollowsALinkAtTheEndOrInside) {
  struct Case {
    const char* name;
    const char* argument;  // below the home folder
    const char* gone;      // what the call removes
  };
  // A trailing slash normally makes the system resolve a link to its folder, so "link/" would name
  // the victim; the call must remove the link all the same.
  const Case cases[] = {
      {"final link with a slash", "link/", "link"},
      {"final link", "link", "link"},
      {"final link with dot segments before it", "tree/../link//", "link"},
      {"tree holding links", "tree", "tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const fs::path base = home.environment().at("HOME");
    const fs::path victim = home.root() / "victim";
    write(victim / "precious.txt", "keep");
    write(victim / "sub" / "deep.txt", "keep");
    fs::create_directory_symlink(victim, base / "link");
    write(base / "tree" / "own.txt", "x");
    fs::create_directory_symlink(victim, base / "tree" / "escape");
    fs::create_symlink(victim / "precious.txt", base / "tree" / "file-link");

    // Joining with / keeps the trailing slashes and the dot segments, so the command receives them
    // as written in the table.
    const std::string payload = json::to_compact_string(json::Value::object({{"path", (base / c.argument).string()}}));
    const auto result = test::run_launcher({"invoke", "delete_directory", payload}, home);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "null\n");
    EXPECT_FALSE(exists_itself(base / c.gone));
    EXPECT_TRUE(fs::exists(victim / "precious.txt"));
    EXPECT_TRUE(fs::exists(victim / "sub" / "deep.txt"));
  }
}

}  // namespace
}  // namespace olvex::lib
