// The folder lists of an instance's contents: worlds, resource packs, shader packs, schematics
// and screenshots, on folders the tests build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "instance/commands/../helpers/helpers_test_support.hpp"
#include "instance/commands/../helpers/world/level_test_support.hpp"
#include "instance/commands/resource_pack_commands.hpp"
#include "instance/commands/screenshot_commands.hpp"
#include "instance/commands/world_commands.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
namespace world = helpers::world;

// The parent folders come first because an ofstream creates a file but no directories. Binary mode
// keeps the bytes as given, which the compressed and NBT test data need.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// None of the fills below sets a level name, so the tests can find these worlds by folder name.
void write_world(const fs::path& saves, const std::string& name, const world::testing::DataFill& fill) {
  write_file(saves / name / "level.dat", world::testing::level_dat(fill));
}

// Eleven entries go into the saves folder and three come back: the recorded world, "hardcore" and
// "default". The other eight each have one defect, and a defect drops that entry without failing
// the whole list.
TEST(WorldList, ListsReadableWorldsAndLeavesTheOthersOut) {
  test::TempDir tmp;
  const fs::path saves = tmp.path() / "saves";
  write_file(saves / "Testa" / "level.dat", test::read_data_file("nbt/level-1.10.2-Testa.dat"));
  // The hardcore flag wins over the stored difficulty: Difficulty 1 is present, yet the listing
  // answers "hardcore". LastPlayed is in milliseconds and is listed in seconds, so 1999 becomes 1.
  write_world(saves, "hardcore", [](nbt::Writer& w) {
    w.byte_entry("hardcore", 1);
    w.byte_entry("Difficulty", 1);
    w.long_entry("LastPlayed", 1999);
    w.int_entry("GameType", 3);
  });
  // A negative time is cut towards zero: -1500 ms gives -1, where rounding down would give -2. The
  // missing Difficulty reads as "normal".
  write_world(saves, "default", [](nbt::Writer& w) { w.long_entry("LastPlayed", -1500); });
  // These four lie outside the accepted values, with -1 below the range for both fields and mode 4
  // directly above spectator, which is 3. Such a world is left out; its value is not replaced by a
  // default.
  write_world(saves, "diff7", [](nbt::Writer& w) { w.byte_entry("Difficulty", 7); });
  write_world(saves, "diff-1", [](nbt::Writer& w) { w.byte_entry("Difficulty", -1); });
  write_world(saves, "mode4", [](nbt::Writer& w) { w.int_entry("GameType", 4); });
  write_world(saves, "mode-1", [](nbt::Writer& w) { w.int_entry("GameType", -1); });
  // The abilities compound holds a single entry. A player record that is present but incomplete
  // drops the world, while "default", which writes no player at all, is listed. The two end calls
  // close abilities first, then Player.
  write_world(saves, "bad-player", [](nbt::Writer& w) {
    w.compound_entry("Player");
    w.compound_entry("abilities");
    w.byte_entry("invulnerable", 0);
    w.end();
    w.end();
  });
  // An empty level file, a folder without one and a loose file beside the worlds are skipped as
  // well.
  write_file(saves / "empty" / "level.dat", "");
  fs::create_directories(saves / "no-level");
  write_file(saves / "stray.txt", "x");

  auto worlds = list_worlds(saves, true);
  ASSERT_TRUE(worlds);
  std::map<std::string, world::WorldInfo> by_name;
  for (const auto& w : *worlds) by_name[w.name] = w;
  // The size is asserted first because operator[] below would insert an empty record for a name
  // that is absent.
  ASSERT_EQ(by_name.size(), 3u);
  // The whole JSON is pinned, key order included. The icon path is filled in although this test
  // writes no icon.png.
  EXPECT_EQ(*codec::encode_compact(by_name["Testa"]),
            R"({"name":"Testa","lastPlayedAt":1498399539,"difficulty":"normal","gamemode":"survival","iconSrc":")" +
                (saves / "Testa" / "icon.png").string() + R"(","dirPath":")" + (saves / "Testa").string() + R"("})");
  EXPECT_EQ(by_name["hardcore"].difficulty, "hardcore");
  EXPECT_EQ(by_name["hardcore"].gamemode, "spectator");
  EXPECT_EQ(by_name["hardcore"].last_played_at, 1);
  EXPECT_EQ(by_name["default"].difficulty, "normal");
  EXPECT_EQ(by_name["default"].last_played_at, -1);

  // With false as the second argument the same three worlds are listed, but none carries a
  // difficulty, not even the hardcore one.
  auto old = list_worlds(saves, false);
  ASSERT_EQ(old->size(), 3u);
  for (const auto& w : *old) EXPECT_FALSE(w.difficulty);
  EXPECT_TRUE(list_worlds(tmp.path() / "missing", true)->empty());
}

// Two kinds of failure have to stay apart: a world that cannot be found under the saves folder,
// and one whose level file is there but cannot be used.
TEST(WorldDetails, AnswersAndCodes) {
  test::TempDir tmp;
  const fs::path saves = tmp.path() / "saves";
  write_file(saves / "Testa" / "level.dat", test::read_data_file("nbt/level-1.10.2-Testa.dat"));
  // This file comes from level_nbt where the other worlds use level_dat. It exists, so the answer
  // is a parse error.
  write_file(saves / "plain" / "level.dat", world::testing::level_nbt([](nbt::Writer&) {}));
  // The Version compound has an Id and a Name but no further entry, and that alone makes the
  // details fail to parse.
  write_world(saves, "no-snapshot", [](nbt::Writer& w) {
    w.compound_entry("Version");
    w.int_entry("Id", 1);
    w.string_entry("Name", "x");
    w.end();
  });
  // A folder in place of the file passes as existing and then fails on reading, hence the parse
  // code in the table below.
  fs::create_directories(saves / "folder-level" / "level.dat");
  auto rt = std::move(runtime::Runtime::create().value());
  // The value() here unwraps the result of running the coroutine; what remains is the command's
  // own answer, which may still be an error.
  auto details = [&](std::optional<fs::path> dir, std::string name) {
    return std::move(rt->block_on(world_details(std::move(dir), std::move(name))).value());
  };
  auto testa = details(saves, "Testa");
  ASSERT_TRUE(testa);
  EXPECT_EQ(testa->find("LevelName")->as_string(), "Testa");
  // The count shows that the level data is handed over in bulk, not only the few fields the list
  // uses.
  EXPECT_EQ(testa->as_object().size(), 37u);
  // Names that are empty, climb up, or contain a separator or a colon get the same code as a world
  // that is merely missing.
  const std::pair<std::string, std::string> cases[] = {
      {"..", "LEVEL_NOT_EXIST_ERROR"},          {"a/b", "LEVEL_NOT_EXIST_ERROR"},
      {"", "LEVEL_NOT_EXIST_ERROR"},            {"a:b", "LEVEL_NOT_EXIST_ERROR"},
      {"missing", "LEVEL_NOT_EXIST_ERROR"},     {"plain", "LEVEL_PARSE_ERROR"},
      {"no-snapshot", "LEVEL_PARSE_ERROR"},     {"folder-level", "LEVEL_PARSE_ERROR"},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(details(saves, name).error().message, code) << name;
  // With no saves folder at all the code differs, even for a name that exists on disk.
  EXPECT_EQ(details(std::nullopt, "Testa").error().message, "WORLD_NOT_EXIST_ERROR");
}

// Packs without a readable pack.mcmeta, such as no-meta.zip and empty-folder, are left out, and so
// is the loose text file.
TEST(ResourcePackList, ArchivesFirstThenFoldersWithoutUnreadablePacks) {
  test::TempDir tmp;
  const fs::path packs = tmp.path() / "resourcepacks";
  helpers::testing::write_zip(packs / "a.zip", {{"pack.mcmeta", R"({"pack":{"description":"A"}})"}});
  helpers::testing::write_zip(packs / "no-meta.zip", {{"x", "y"}});
  write_file(packs / "notes.txt", "x");
  write_file(packs / "Folder.Pack" / "pack.mcmeta", R"({"pack":{"description":"F"}})");
  fs::create_directories(packs / "empty-folder");
  fs::create_directories(packs / "dir.zip");  // tried as an archive, then read as a folder
  write_file(packs / "dir.zip" / "pack.mcmeta", R"({"pack":{"description":"D"}})");
  auto listed = list_resource_packs(packs, resource_pack_names());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].name, "a");
  EXPECT_EQ((*listed)[0].description, "A");
  EXPECT_FALSE((*listed)[0].icon_src);
  // Only the place of the archive is fixed. Directory iteration has no defined order, so the two
  // folders are compared as a set. Their names lose the extension too: "Folder.Pack" lists as
  // "Folder" and "dir.zip" as "dir".
  std::set<std::string> folders{(*listed)[1].name, (*listed)[2].name};
  EXPECT_EQ(folders, (std::set<std::string>{"Folder", "dir"}));

  const fs::path server = tmp.path() / "server-resource-packs";
  // Server packs are archives without an extension, so the server naming rule has to accept a bare
  // "0123abcd" and still pass over index.json.
  helpers::testing::write_zip(server / "0123abcd", {{"pack.mcmeta", R"({"pack":{"description":"S"}})"}});
  write_file(server / "index.json", "{}");
  auto server_listed = list_resource_packs(server, server_resource_pack_names());
  ASSERT_EQ(server_listed->size(), 1u);
  EXPECT_EQ((*server_listed)[0].name, "0123abcd");
  EXPECT_EQ(*codec::encode_compact((*server_listed)[0]),
            R"({"name":"0123abcd","description":"S","iconSrc":null,"filePath":")" + (server / "0123abcd").string() + R"("})");
  EXPECT_TRUE(list_resource_packs(std::nullopt, resource_pack_names())->empty());
  EXPECT_TRUE(list_resource_packs(tmp.path() / "none", resource_pack_names())->empty());
}

TEST(FileLists, ShaderPacksSchematicsAndScreenshots) {
  test::TempDir tmp;
  const fs::path shaders = tmp.path() / "shaderpacks";
  for (const char* name : {"pack.zip", "b1.2.zip", "readme.txt"}) write_file(shaders / name, "x");
  fs::create_directories(shaders / "folder-pack");
  // A folder counts as a shader pack by its extension alone: "folder.zip" is listed and
  // "folder-pack" is not. Only the last extension is cut, so "b1.2.zip" keeps its inner dot.
  fs::create_directories(shaders / "folder.zip");
  auto shader_list = list_shader_packs(shaders);
  ASSERT_TRUE(shader_list);
  std::set<std::string> shader_names;
  for (const auto& s : *shader_list) shader_names.insert(s.file_name);
  EXPECT_EQ(shader_names, (std::set<std::string>{"pack", "b1.2", "folder"}));

  const fs::path schematics = tmp.path() / "schematics";
  write_file(schematics / "house.litematic", test::read_data_file("nbt/schematic-test.litematic"));
  // The single byte "x" is enough for old.schematic to be listed, so its contents need not parse.
  // "a.litematic.bak" shows that the extension must come last.
  for (const char* name : {"old.schematic", "house.LITEMATIC", "a.nbt", "a.litematic.bak"}) write_file(schematics / name, "x");
  auto schematic_list = list_schematics(schematics);
  std::set<std::string> schematic_names;
  for (const auto& s : *schematic_list) schematic_names.insert(s.name);
  EXPECT_EQ(schematic_names, (std::set<std::string>{"house", "old"}));

  const fs::path shots = tmp.path() / "screenshots";
  for (const char* name : {"shot_10.11.12.png", ".png", "a.jpg", "a.webp", "a.PNG", "a.png.tmp", "sub/inner.png"}) {
    write_file(shots / name, "x");
  }
  // A fixed modification time, in seconds, lets the JSON below be compared as a whole.
  const struct utimbuf when {1700000000, 1700000000};
  ::utime((shots / "shot_10.11.12.png").c_str(), &when);
  // The listed time is unsigned. A file dated 100 seconds before the epoch must give 0, not wrap
  // round to a huge number.
  const struct utimbuf before_epoch {-100, -100};
  ::utime((shots / "a.jpg").c_str(), &before_epoch);
  auto shot_list = list_screenshots(shots);
  ASSERT_TRUE(shot_list);
  std::map<std::string, ScreenshotInfo> by_name;
  for (const auto& s : *shot_list) by_name[s.file_name] = s;
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(*codec::encode_compact(by_name["shot_10.11.12"]),
            R"({"fileName":"shot_10.11.12","filePath":")" + (shots / "shot_10.11.12.png").string() + R"(","time":1700000000})");
  // A file named just ".png" has no extension by the rules of std::filesystem, so its name stays
  // ".png" and it is listed all the same.
  EXPECT_EQ(by_name[".png"].file_path, (shots / ".png").string());
  EXPECT_EQ(by_name["a"].time, 0u);

  EXPECT_TRUE(list_screenshots(std::nullopt)->empty());
  EXPECT_TRUE(list_screenshots(tmp.path() / "missing")->empty());
  // A missing folder is an empty list, but a path that exists and is no folder is an error. Only
  // the prefix is compared, since the text after it may vary with the system.
  write_file(tmp.path() / "file-not-folder", "x");
  auto not_folder = list_screenshots(tmp.path() / "file-not-folder");
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().rfind("IO Error: ", 0), 0u) << not_folder.error();
}

}  // namespace
}  // namespace olvex::instance::commands
