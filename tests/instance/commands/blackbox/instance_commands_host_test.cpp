// The instance commands of the instance pages through the launcher's own front doors, on the
// shared fixture game directory: `olvex host` for a page's session (list, settings, folder
// check, relabel, delete with its progress channel; an instance made on disk lists after the
// next call) and one-shot `olvex invoke`, which finds instances by id without listing first.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// Runs the launcher as a separate process on a fresh copy of the fixture game directory and checks
// both its answers and what it leaves on disk. The fixture writes a config naming that directory,
// and env() leads the launcher to it. The session test sends all its calls to one host process, so
// each step sees the changes of the earlier ones. The invoke tests start a process for each
// command, so whatever one command changes reaches the next only through files.
json::Value args(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

// Each summary must carry a "folder" text, as the found member is read without a check.
std::vector<std::string> folders_of(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& summary : list.as_array()) out.push_back(summary.find("folder")->as_string());
  return out;
}

class InstanceCommandsHostTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a deletion or rename in one test
  // cannot show in another. The config comes last because it names the game directory.
  InstanceCommandsHostTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
  }
  // Moves the launcher's data folder into the temporary one, so the config written above is read
  // and the user's own data stays out of the test.
  std::map<std::string, std::string> env() const { return {{"XDG_DATA_HOME", data_home_.string()}}; }

  test::TempDir tmp_;
  fs::path game_dir_;
  fs::path data_home_;
};

TEST_F(InstanceCommandsHostTest, APageSessionListsChangesAndDeletes) {
  test::HostDriver::Options options;
  options.env = env();
  test::HostDriver host(options);

  auto listed = host.call("retrieve_instance_list");
  ASSERT_TRUE(listed.ok) << json::to_compact_string(listed.value) << host.err_text();
  // Five is the starting count; the later checks follow from it: six once a folder is added, five
  // again after the deletion.
  ASSERT_EQ(listed.value.as_array().size(), 5U);

  // The folder on disk is "mmc-pack", so names are compared without regard to case, even on a file
  // system that tells them apart. The suggestion keeps the spelling asked for and appends "-2".
  auto check = host.call("check_instance_folder",
                         args({{"directory", args({{"name", "Fixture"}, {"dir", game_dir_.string()}})},
                               {"folder", "MMC-PACK"}}));
  ASSERT_TRUE(check.ok);
  EXPECT_EQ(json::to_compact_string(check.value), R"({"available":false,"suggestion":"MMC-PACK-2"})");

  const std::string vanilla(test::kFixtureVanilla.id);
  auto renamed = host.call("rename_instance", args({{"instanceId", vanilla}, {"newName", "  Plain  "}}));
  ASSERT_TRUE(renamed.ok);
  // The answer is the name as stored, without the blanks around it.
  EXPECT_EQ(renamed.value, json::Value("Plain"));
  // The value travels as the text "true" but is stored as a boolean, which as_bool() on the later
  // listing relies on.
  ASSERT_TRUE(host.call("update_instance_config", args({{"instanceId", vanilla}, {"keyPath", "starred"}, {"value", "true"}})).ok);
  auto refused = host.call("update_instance_config", args({{"instanceId", vanilla}, {"keyPath", "name"}, {"value", "x"}}));
  EXPECT_FALSE(refused.ok);
  // The name is no key path this command accepts; it changes through rename_instance only.
  EXPECT_EQ(refused.value, json::Value("NOT_FOUND"));
  auto settings = host.call("retrieve_instance_game_config", args({{"instanceId", vanilla}}));
  ASSERT_TRUE(settings.ok);
  EXPECT_NE(settings.value.find("versionIsolation"), nullptr);
  auto mods = host.call("retrieve_instance_subdir_path", args({{"instanceId", vanilla}, {"dirType", "Mods"}}));
  ASSERT_TRUE(mods.ok);
  // The answer is a path to a folder that exists, not just a composed name.
  EXPECT_TRUE(fs::is_directory(mods.value.as_string()));
  auto bad_kind = host.call("retrieve_instance_subdir_path", args({{"instanceId", vanilla}, {"dirType", "Worlds"}}));
  EXPECT_FALSE(bad_kind.ok);

  // An instance made on disk meanwhile (as a creation leaves it) lists after the next call.
  const fs::path made = game_dir_ / "versions" / "made-later";
  fs::create_directories(made);
  fs::copy_file(game_dir_ / "versions" / "mmc-pack" / "mmc-pack.json", made / "made-later.json");
  {
    // The copied version JSON names its own id; the scan would give the folder that name.
    std::string text;
    {
      std::ifstream in(made / "made-later.json");
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string id_member = R"("id":"mmc-pack")";
    // Fatal because replace() at npos would throw.
    ASSERT_NE(text.find(id_member), std::string::npos);
    text.replace(text.find(id_member), id_member.size(), R"("id":"made-later")");
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is on disk before the next call scans it.
    std::ofstream(made / "made-later.json") << text;
  }
  test::write_fixture_client_jar(made / "made-later.jar", "1.16.5");
  auto relisted = host.call("retrieve_instance_list");
  ASSERT_TRUE(relisted.ok);
  const auto folders = folders_of(relisted.value);
  EXPECT_EQ(folders.size(), 6U);
  EXPECT_NE(std::find(folders.begin(), folders.end(), "made-later"), folders.end());
  // The new scan must not undo the earlier changes: the vanilla instance still has its new name
  // and its star.
  for (const json::Value& summary : relisted.value.as_array()) {
    if (summary.find("id")->as_string() != vanilla) continue;
    EXPECT_EQ(summary.find("name")->as_string(), "Plain");
    EXPECT_TRUE(summary.find("starred")->as_bool());
  }

  const std::string forge(test::kFixtureForge.id);
  // The text "__CHANNEL__:7" asks for progress on channel 7; the messages arrive as output lines
  // carrying that number.
  auto deleted = host.call("delete_instance", args({{"instanceId", forge}, {"onProgress", "__CHANNEL__:7"}}));
  ASSERT_TRUE(deleted.ok) << json::to_compact_string(deleted.value);
  // The files are gone by the time the call is answered, not some time later.
  EXPECT_FALSE(fs::exists(test::fixture_version_path(game_dir_, test::kFixtureForge)));
  std::vector<json::Value> progress;
  // The lines are mixed, so those that are not JSON, have no channel or belong to another channel
  // are passed over. The null check has to stand before as_u64(), which reads through the pointer.
  for (const std::string& line : host.lines()) {
    auto parsed = json::parse(line);
    if (!parsed || parsed->find("channel") == nullptr || parsed->find("channel")->as_u64() != 7) continue;
    progress.push_back(*parsed->find("payload"));
  }
  // front() and back() need a list that is not empty, and three leaves room for a message between
  // the first stage and the last.
  ASSERT_GE(progress.size(), 3U);
  EXPECT_EQ(progress.front().find("stage")->as_string(), "scanning");
  EXPECT_EQ(progress.back().find("stage")->as_string(), "finalizing");
  // The last message must account for every file counted: at least four, all deleted.
  EXPECT_EQ(progress.back().find("totalFiles")->as_u64(), progress.back().find("deletedFiles")->as_u64());
  EXPECT_GE(progress.back().find("totalFiles")->as_u64(), 4U);

  auto after = host.call("retrieve_instance_list");
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.value.as_array().size(), 5U);
  // The host ends once its input closes, so this has to come before waiting for its exit.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

TEST_F(InstanceCommandsHostTest, InvokeFindsAnInstanceByIdWithoutListingFirst) {
  test::TempHome home;
  const std::string payload = json::to_compact_string(
      args({{"instanceId", std::string(test::kFixtureMultiMc.id)}, {"newName", "From the command line"}}));
  // The second round gives the instance the name it already has, which succeeds with the same
  // answer.
  for (const bool background : {false, true}) {
    std::vector<std::string> command = {"invoke"};
    if (background) command.push_back("--with-background");
    command.push_back("rename_instance");
    command.push_back(payload);
    const test::ProcessResult result = test::run_launcher(command, home, env());
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // Standard output is exactly the JSON text and one line break; any other output there would
    // fail the comparison.
    EXPECT_EQ(result.out, "\"From the command line\"\n") << result.err;
  }
}

TEST_F(InstanceCommandsHostTest, ACampusInstallWaitingForItsClientIsListedAndRenamed) {
  // Changes the game directory before any launcher starts, and returns the folder of the instance,
  // used below to read its record.
  const fs::path pending = test::strip_campus_instance_to_pending(game_dir_);
  test::TempHome home;
  const test::ProcessResult listed = test::run_launcher({"invoke", "retrieve_instance_list"}, home, env());
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  auto list = json::parse(listed.out);
  ASSERT_TRUE(list && list->is_array()) << listed.out;
  const auto& summaries = list->as_array();
  const auto found = std::find_if(summaries.begin(), summaries.end(), [](const json::Value& s) {
    return s.find("id")->as_string() == test::kFixtureCampusPending.id;
  });
  // Fatal, since the next line dereferences the iterator.
  ASSERT_NE(found, summaries.end()) << listed.out;
  EXPECT_EQ(*found->find("campusInstallPending"), json::Value(true));

  const test::ProcessResult renamed = test::run_launcher(
      {"invoke", "rename_instance",
       json::to_compact_string(args({{"instanceId", std::string(test::kFixtureCampusPending.id)}, {"newName", "Kelm"}}))},
      home, env());
  EXPECT_EQ(renamed.exit_code, 0) << renamed.out << renamed.err;
  EXPECT_EQ(renamed.out, "\"Kelm\"\n") << renamed.err;
  // Reads the file itself, so the rename is shown to be stored even while the client is still
  // awaited.
  std::ifstream in(pending / "olvexcfg.json", std::ios::binary);
  const auto record = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record->find("displayName"), json::Value("Kelm"));
}

TEST_F(InstanceCommandsHostTest, APlayTimeBeyondSixtyFourBitsIsListedDigitForDigit) {
  const fs::path file = game_dir_ / "versions" / std::string(test::kFixtureVanilla.folder) / "olvexcfg.json";
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::size_t at = text.find("\"playTime\": ");
  ASSERT_NE(at, std::string::npos) << text;
  // The old value is taken to end at the next comma, so playTime must not be the last member.
  const std::size_t end = text.find(',', at);
  // This is 2^128 - 1, with 39 digits; the largest unsigned 64-bit value has 20, and a double
  // would round it.
  text.replace(at, end - at, "\"playTime\": 340282366920938463463374607431768211455");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  test::TempHome home;
  const test::ProcessResult result = test::run_launcher({"invoke", "retrieve_instance_list"}, home, env());
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // The comma in the pattern closes the number, so extra digits or an exponent would not match.
  // The listing is compact, hence no blank after the colon, unlike in the file.
  EXPECT_NE(result.out.find(R"("playTime":340282366920938463463374607431768211455,)"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace olvex::instance::commands
