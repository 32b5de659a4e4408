// Showing a file of a fixture instance through `olvex invoke`, with a recording "xdg-open" first
// on the launcher's PATH: the folder that holds the file is what the program is given, and a
// path that could leave the instance folder or a missing file starts nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// home_ is declared first because opened_ takes its path from it. opened_ in turn is set before
// the constructor body runs, which writes that path into the script.
class ConflictFileRevealInvokeTest : public ::testing::Test {
 protected:
  ConflictFileRevealInvokeTest() {
    game_dir_ = test::make_fixture_game_dir(home_.root() / "games");
    test::write_launcher_config(home_.environment().at("XDG_DATA_HOME"), {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    fs::create_directories(instance_ / "config");
    std::ofstream(instance_ / "config" / "x.toml") << "a = 1\n";
    const fs::path bin = home_.root() / "bin";
    fs::create_directories(bin);
    // The script writes its arguments, one to a line, to a ".part" file and then renames it, so a
    // test that sees opened.txt never reads it half written.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened_.string() << ".part'\nmv '"
                                    << opened_.string() << ".part' '" << opened_.string() << "'\n";
    // Without the execute right the script could not be started as a program.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The script's folder comes first so that it is found before a real xdg-open; the rest of the
    // PATH stays because the script itself needs mv.
    path_ = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  }

  test::ProcessResult reveal(const std::string& relative) {
    const std::string payload = json::to_compact_string(json::Value::object(
        {{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}, {"relativePath", json::Value(relative)}}));
    return test::run_launcher({"invoke", "reveal_modpack_conflict_file", payload}, home_, {{"PATH", path_}});
  }

  test::TempHome home_;
  fs::path game_dir_;
  fs::path instance_;
  fs::path opened_ = home_.root() / "opened.txt";
  std::string path_;
};

TEST_F(ConflictFileRevealInvokeTest, TheFolderOfTheFileIsOpened) {
  const auto shown = reveal("./config/x.toml");
  EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_EQ(shown.out, "null\n");
  // The opened program may finish after the launcher has exited, so its file is waited for.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(opened_); }));
  // One line means one argument. The canonical path has links resolved and carries no "./" from
  // the request.
  EXPECT_EQ(read_file(opened_), fs::canonical(instance_ / "config").string() + "\n");
}

TEST_F(ConflictFileRevealInvokeTest, RefusedPathsAndMissingFilesOpenNothing) {
  struct Case {
    const char* relative;
    const char* answer;
  };
  // The first four are refused for the path's form: a parent step, a drive prefix, a leading
  // slash, and parent steps written with backslashes. The last is well formed and fails only
  // because the file does not exist, hence the system's own error text.
  for (const Case& c : {Case{"../x", R"("MODPACK_UPDATE_REMOTE_INVALID")"},
                        Case{"C:/x.txt", R"("MODPACK_UPDATE_REMOTE_INVALID")"},
                        Case{"/x", R"("MODPACK_UPDATE_REMOTE_INVALID")"},
                        Case{"config\\..\\..\\x", R"("MODPACK_UPDATE_REMOTE_INVALID")"},
                        Case{"config/missing.toml", R"x("No such file or directory (os error 2)")x"}}) {
    const auto refused = reveal(c.relative);
    // A failure still prints its error as a JSON string on standard output; the exit code tells it
    // from a result.
    EXPECT_EQ(refused.exit_code, 1) << c.relative << refused.err;
    EXPECT_EQ(refused.out, std::string(c.answer) + "\n") << c.relative;
  }
  // The cases share one record path, so a single started program among them would show here.
  EXPECT_FALSE(fs::exists(opened_));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
