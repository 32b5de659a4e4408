// The instance file commands through the real launcher (`olvex host`): copying, unpacking and
// moving into an instance found by the start-up refresh (version-isolated, as the default
// settings have it), the custom icon and the launch
// shortcut on a Desktop folder of the temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "instance/commands/blackbox/../../helpers/helpers_test_support.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using helpers::testing::read_text;
using helpers::testing::write_client_jar;
using helpers::testing::write_text;
using test::HostDriver;
using test::tree_listing;
using Listing = std::vector<std::pair<std::string, std::string>>;

json::Value text(const std::string& value) { return json::Value(value); }

// Each test gets its own copy of the game directory and its own launcher. SetUp returns once the
// launcher answers for the instance in `id_`, so tests can issue commands at once without polling.
class InstanceFilesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_dir_ = tmp_ / "games";
    // A copy is used because the launcher writes into the directory: records, mods, icons. The
    // shared test data must stay as it is for other tests.
    fs::copy(test::data_path("instance/gamedir"), game_dir_, fs::copy_options::recursive);
    write_client_jar(game_dir_ / "versions" / "1.20.1" / "1.20.1.jar", "1.20.1");
    const json::Value config = json::Value::object(
        {{"localGameDirectories", json::Value::array({json::Value::object(
                                      {{"name", text("Test")}, {"dir", text(game_dir_.string())}})})}});
    write_text(tmp_ / "data" / "Olvex" / "olvex.conf.json", json::to_compact_string(config));
    fs::create_directories(tmp_ / "Desktop");

    HostDriver::Options options;
    options.background_tasks = true;
    options.env = {{"XDG_DATA_HOME", (tmp_ / "data").string()}, {"XDG_DESKTOP_DIR", (tmp_ / "Desktop").string()}};
    // The launcher reads its settings and scans the game directory from here on, so the jar, the
    // configuration and the Desktop folder have to be in place above this line.
    host_ = std::make_unique<HostDriver>(options);
    // The start-up refresh gives the vanilla instance its record (and its id) once the map holds it.
    const fs::path record = game_dir_ / "versions" / "1.20.1" / "olvexcfg.json";
    // A fatal failure here skips the test body, but gtest still runs TearDown, which then closes
    // the launcher.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(record); })) << host_->err_text();
    auto parsed = json::parse(read_text(record));
    ASSERT_TRUE(parsed);
    const json::Value* id = parsed->find("id");
    ASSERT_NE(id, nullptr);
    id_ = id->as_string();
    // The record is written before the map is published: wait until the launcher knows the id
    // (a custom icon from nowhere answers FILE_NOT_FOUND_ERROR then, and changes nothing).
    ASSERT_TRUE(test::eventually([&] {
      // The success flag is tested first, so the value is read as a string only when it is an
      // error. Any other error means that the id is not known yet, and the poll goes on.
      auto probe = host_->call("add_custom_instance_icon", json::Value::object({{"instanceId", text(id_)},
                                                                                {"sourceSrc", text("/nonexistent")}}));
      return !probe.ok && probe.value.as_string() == "FILE_NOT_FOUND_ERROR";
    }));
  }

  void TearDown() override {
    // Empty when SetUp stopped before starting the launcher. There is nothing to close then.
    if (!host_) return;
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0) << host_->err_text();
  }

  // Stands before `host_` so that it is destroyed after it: the folder is still there while the
  // launcher's driver is torn down.
  helpers::testing::TempDir tmp_;
  fs::path game_dir_;
  std::unique_ptr<HostDriver> host_;
  std::string id_;
};

// The steps share one instance and build on each other's files, so their order matters: the second
// archive is judged by what the first left behind, and the last step reuses the jar of the first.
TEST_F(InstanceFilesHostTest, CopiesUnpacksAndMovesIntoTheInstancesFolders) {
  write_text(tmp_ / "picked" / "sodium.jar", "mod bytes");
  // The same instance is named twice on purpose. The second copy finds "sodium.jar" taken and is
  // stored as "sodium copy.jar"; it neither overwrites the first nor fails the command.
  auto copied = host_->call("copy_resource_to_instances",
                            json::Value::object({{"srcFilePath", text((tmp_ / "picked" / "sodium.jar").string())},
                                                 {"tgtInstIds", json::Value::array({text(id_), text(id_)})},
                                                 {"tgtDirType", text("Mods")},
                                                 {"decompress", json::Value(false)}}));
  ASSERT_TRUE(copied.ok) << json::to_compact_string(copied.value);
  EXPECT_TRUE(copied.value.is_null());
  EXPECT_EQ(tree_listing(game_dir_ / "versions" / "1.20.1" / "mods"), (Listing{{"sodium copy.jar", "mod bytes"}, {"sodium.jar", "mod bytes"}}));

  // The archive unpacks into resourcepacks/Faithful. From there "../../escape.txt" climbs over
  // Faithful and resourcepacks and would land in versions/1.20.1, which is the place checked
  // below.
  test::write_zip(tmp_ / "picked" / "Faithful.zip", {{"pack.mcmeta", "{}"}, {"../../escape.txt", "evil"}});
  auto refused = host_->call("copy_resource_to_instances",
                             json::Value::object({{"srcFilePath", text((tmp_ / "picked" / "Faithful.zip").string())},
                                                  {"tgtInstIds", json::Value::array({text(id_)})},
                                                  {"tgtDirType", text("ResourcePacks")},
                                                  {"decompress", json::Value(true)}}));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.as_string(), "ZIP_FILE_PROCESS_FAILED");
  // The archive's name without its extension gives the folder. The entry that precedes the refused
  // one has been written and stays: a failed unpacking is not rolled back.
  EXPECT_EQ(tree_listing(game_dir_ / "versions" / "1.20.1" / "resourcepacks"), (Listing{{"Faithful/pack.mcmeta", "{}"}}));
  EXPECT_FALSE(fs::exists(game_dir_ / "versions" / "1.20.1" / "escape.txt"));

  // A stored name with U+0000 is an invalid name, whatever libzip makes of it.
  test::write_zip(tmp_ / "picked" / "Cut.zip", {{"pack.mcmeta", "{}"}, {std::string("pack.mcmeta\0.txt", 16), "evil"}});
  // The name in the archive above needs its explicit length of 16: 11 characters for
  // "pack.mcmeta", one for U+0000 and 4 for ".txt". Built from the bare literal, the string would
  // end at the zero after 11 characters and the case would not be tested.
  auto cut = host_->call("copy_resource_to_instances",
                         json::Value::object({{"srcFilePath", text((tmp_ / "picked" / "Cut.zip").string())},
                                              {"tgtInstIds", json::Value::array({text(id_)})},
                                              {"tgtDirType", text("ResourcePacks")},
                                              {"decompress", json::Value(true)}}));
  ASSERT_FALSE(cut.ok);
  EXPECT_EQ(cut.value.as_string(), "ZIP_FILE_PROCESS_FAILED");
  // Unlike the archive before, this one leaves no file behind, although its valid entry also
  // stands first. The listing still shows just the result of the earlier archive.
  EXPECT_EQ(tree_listing(game_dir_ / "versions" / "1.20.1" / "resourcepacks"), (Listing{{"Faithful/pack.mcmeta", "{}"}}));

  write_text(tmp_ / "picked" / "World" / "level.dat", "level");
  auto moved = host_->call("move_resource_to_instance",
                           json::Value::object({{"srcFilePath", text((tmp_ / "picked" / "World").string())},
                                                {"tgtInstId", text(id_)},
                                                {"tgtDirType", text("Saves")}}));
  ASSERT_TRUE(moved.ok) << json::to_compact_string(moved.value);
  EXPECT_EQ(tree_listing(game_dir_ / "versions" / "1.20.1" / "saves"), (Listing{{"World/level.dat", "level"}}));
  // The missing source is what tells a move from a copy. The folder is moved as a whole, under its
  // own name.
  EXPECT_FALSE(fs::exists(tmp_ / "picked" / "World"));

  // The source still exists, because the first step copied it and did not move it. The unknown id
  // is thus the one thing wrong with this request.
  auto unknown = host_->call("move_resource_to_instance",
                             json::Value::object({{"srcFilePath", text((tmp_ / "picked" / "sodium.jar").string())},
                                                  {"tgtInstId", text("no-such-id")},
                                                  {"tgtDirType", text("Mods")}}));
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value.as_string(), "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(InstanceFilesHostTest, MakesTheCustomIconAndAnExecutableDesktopEntry) {
  const fs::path picture = tmp_ / "picked" / "icon.png";
  // copy_file does not create missing directories, so the target's parent is made first.
  fs::create_directories(picture.parent_path());
  // Climbs three levels from the test data folder to reach a real picture in the source tree, so
  // moving either folder breaks this path.
  fs::copy_file(test::data_path("instance").parent_path().parent_path().parent_path() / "assets" / "icons" / "icon.png",
                picture);
  auto icon = host_->call("add_custom_instance_icon",
                          json::Value::object({{"instanceId", text(id_)}, {"sourceSrc", text(picture.string())}}));
  ASSERT_TRUE(icon.ok) << json::to_compact_string(icon.value);
  const fs::path version = game_dir_ / "versions" / "1.20.1";
  // The picture is stored byte for byte under the bare name "icon", without the extension of its
  // source.
  EXPECT_EQ(read_text(version / "icon"), read_text(picture));

  // The value "custom" refers to the icon added just before, so this call depends on the one
  // above.
  auto shortcut = host_->call("create_launch_desktop_shortcut",
                              json::Value::object({{"instanceId", text(id_)}, {"iconSrc", text("custom")}}));
  ASSERT_TRUE(shortcut.ok) << json::to_compact_string(shortcut.value);
  // The entry's file name comes from the instance's name, here "1.20.1".
  const fs::path entry = tmp_ / "Desktop" / "1.20.1.desktop";
  const std::string content = read_text(entry);
  EXPECT_NE(content.find("Type=Application\n"), std::string::npos);
  // The link is matched with the space before its quote and the line end after it. It must
  // therefore be a separate quoted argument and the last one on its line.
  EXPECT_NE(content.find(" \"olvex://launch?id=" + id_ + "\"\n"), std::string::npos) << content;
  // The entry names "icon.png", while the instance keeps the picture as "icon" without an
  // extension.
  EXPECT_NE(content.find("Icon=" + (version / "icon.png").string() + "\n"), std::string::npos) << content;
  EXPECT_NE(content.find("Exec=\"" + test::launcher_executable().string() + "\""), std::string::npos) << content;
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  // 0100 is octal: the owner's execute bit. The other permission bits are left open.
  EXPECT_NE(st.st_mode & 0100, 0u);

  // The path exists but is a directory, and it gets the same answer as a path that does not exist.
  auto not_a_file = host_->call("add_custom_instance_icon",
                                json::Value::object({{"instanceId", text(id_)}, {"sourceSrc", text(tmp_.path().string())}}));
  ASSERT_FALSE(not_a_file.ok);
  EXPECT_EQ(not_a_file.value.as_string(), "FILE_NOT_FOUND_ERROR");
}

}  // namespace
}  // namespace olvex::instance::commands
