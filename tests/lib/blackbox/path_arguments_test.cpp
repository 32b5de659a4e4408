// Command arguments that become paths, sent through `olvex invoke` as a page or script would:
// a path holding U+0000 is refused before any command sees it, and nothing is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;

std::string payload(const std::string& key, const std::string& path) {
  return json::to_compact_string(json::Value::object({{key, json::Value(path)}}));
}

TEST(PathArgumentsTest, APathHoldingANulCharacterIsRefusedAndNothingIsTouched) {
  test::TempHome home;
  const fs::path victims = home.root() / "victims";
  fs::create_directories(victims / "dir" / "inner");
  std::ofstream(victims / "victim.txt") << "keep me";
  std::ofstream(victims / "dir" / "inner" / "file.txt") << "keep me too";
  fs::create_directories(victims / "keep");

  struct Case {
    std::string command;
    std::string key;
    std::string path;
  };
  const std::vector<Case> cases = {
      // Read up to the NUL, these named the victims themselves.
      {"delete_file", "path", (victims / "victim.txt").string() + std::string(1, '\0') + ".bak"},
      {"delete_directory", "path", (victims / "dir").string() + std::string(1, '\0') + "/../../keep"},
      {"delete_directory", "path", std::string(1, '\0')},
      {"validate_java", "javaPath", (victims / "dir").string() + std::string(1, '\0') + "/java"},
  };
  for (const Case& c : cases) {
    const auto result = test::run_launcher({"invoke", c.command, payload(c.key, c.path)}, home);
    EXPECT_EQ(result.exit_code, 1) << c.command << ": " << result.err;
    EXPECT_EQ(result.out, "\"invalid args `" + c.key + "` for command `" + c.command +
                              "`: a path may not hold the character U+0000\"\n")
        << c.command;
  }
  EXPECT_TRUE(fs::exists(victims / "victim.txt"));
  EXPECT_TRUE(fs::exists(victims / "dir" / "inner" / "file.txt"));
  EXPECT_TRUE(fs::exists(victims / "keep"));

  // The same commands still take an ordinary path.
  const auto deleted = test::run_launcher({"invoke", "delete_file", payload("path", (victims / "victim.txt").string())}, home);
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_FALSE(fs::exists(victims / "victim.txt"));
}

}  // namespace
}  // namespace olvex::lib
