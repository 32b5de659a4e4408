// The unofficial downloads of local packs through `olvex invoke`: the answer's shape, a path
// that is no pack answering no files rather than an error, and a call without its path refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;

// Writes one real pack archive into a temporary home, then runs the launcher binary against it and
// compares exit code and standard output exactly, trailing newline included.
TEST(UnofficialDownloadsInvokeTest, LocalPacksAndNonPacks) {
  test::TempHome home;
  auto index = json::parse(test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"));
  ASSERT_TRUE(index);
  json::Value& first = index->find("files")->as_array()[0];
  // The mirror is appended to the downloads the first file already has. The expected answer holds
  // the mirror alone, so the fixture's other addresses must be left out, and fileCount 1 means its
  // other files do not count.
  first.find("downloads")->as_array().push_back(json::Value("https://mirror.example/rei.jar"));
  const fs::path pack = test::write_zip(home.root() / "pack.mrpack", {{"modrinth.index.json", json::to_compact_string(*index)}});
  struct Case {
    fs::path path;
    std::string out;
  };
  // The second path is never written, yet it must still exit with 0.
  for (const Case& c : std::vector<Case>{{pack, R"({"fileCount":1,"addresses":["https://mirror.example/rei.jar"]})"},
                                         {home.root() / "missing.mrpack", R"({"fileCount":0,"addresses":[]})"}}) {
    const std::string payload = json::to_compact_string(json::Value::object({{"path", json::Value(c.path.string())}}));
    const auto listed = test::run_launcher({"invoke", "list_local_modpack_unofficial_downloads", payload}, home);
    EXPECT_EQ(listed.exit_code, 0) << c.path << listed.err;
    EXPECT_EQ(listed.out, c.out + "\n") << c.path;
  }
  const auto refused = test::run_launcher({"invoke", "list_local_modpack_unofficial_downloads", "{}"}, home);
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  // The refusal is printed to standard output as a JSON string, hence the escaped outer quotes,
  // and only the exit code of 1 marks it as a failure.
  EXPECT_EQ(refused.out,
            "\"invalid args `path` for command `list_local_modpack_unofficial_downloads`: command "
            "list_local_modpack_unofficial_downloads missing required key path\"\n");
}

}  // namespace
}  // namespace olvex::resource::commands
