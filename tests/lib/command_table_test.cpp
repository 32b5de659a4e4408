#include "lib/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace olvex::lib {
namespace {

TEST(CommandTableTest, HoldsTheWholeVocabularyOnceEach) {
  const auto table = command_table();
  EXPECT_EQ(table.size(), 180u);
  std::size_t in_call = 0;
  std::set<std::string_view> names;
  std::map<std::size_t, std::size_t> by_length;
  for (const CommandSpec& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    if (spec.mode == RunMode::InCall) ++in_call;
    ++by_length[spec.name.size()];
    std::set<std::string_view> keys;
    for (const ArgSpec& arg : spec.args) EXPECT_TRUE(keys.insert(arg.key).second) << spec.name << " " << arg.key;
  }
  // The commands that read a file a page names (a skin, an icon, a resource to copy, a
  // background to add) or do file work of unbounded size (a tree to delete, the game log, the
  // crash export, a shortcut's picture, a folder's listing) are spawned, so that none holds up
  // the calls behind it; so are the two reveals, which may wait up to a second for the
  // desktop's file manager.
  EXPECT_EQ(in_call, 38u);
  EXPECT_EQ(by_length.begin()->first, 6u);
  EXPECT_EQ(by_length.rbegin()->first, 39u);
  for (std::size_t absent : {7u, 8u, 9u, 10u, 36u, 38u}) EXPECT_EQ(by_length.count(absent), 0u) << absent;
  EXPECT_EQ(by_length[20], 17u);
  for (const auto& [length, count] : by_length) EXPECT_LE(count, 17u) << length;
}

TEST(CommandTableTest, RowsCarryKeysTypesAndModeInDeclarationOrder) {
  struct Case {
    std::string_view name;
    RunMode mode;
    std::vector<std::pair<std::string_view, std::string_view>> args;
  };
  const Case cases[] = {
      {"extract_filename", RunMode::InCall, {{"pathStr", "string"}, {"withExt", "boolean"}}},
      {"check_service_availability", RunMode::Spawned, {{"url", "string"}}},
      {"get_transient_task", RunMode::InCall, {{"taskId", "u32"}}},
      {"send_vkelm_friend_message", RunMode::Spawned, {{"friendId", "u64"}, {"content", "string"}}},
      {"delete_instance", RunMode::Spawned, {{"instanceId", "string"}, {"onProgress", "channel"}}},
      {"toggle_mod_by_extension", RunMode::InCall, {{"filePath", "path"}, {"enable", "boolean"}}},
      {"add_custom_background", RunMode::Spawned, {{"sourceSrc", "string"}}},
      {"apply_modpack_update",
       RunMode::Spawned,
       {{"instanceId", "string"},
        {"planHash", "string"},
        {"choices", "map of path to ConflictResolution"},
        {"optionalChoice", "optional list of string"}}},
      {"ignore_modpack_local_change",
       RunMode::Spawned,
       {{"instanceId", "string"}, {"path", "string"}, {"baselineSha1", "string"}, {"range", "optional Region"}}},
      {"retrieve_memory_info", RunMode::InCall, {}},
      {"cancel_oauth", RunMode::InCall, {}},
      {"update_player_skin_offline_local",
       RunMode::Spawned,
       {{"playerId", "string"}, {"imagePath", "string"}, {"textureType", "TextureType"}, {"skinModel", "SkinModel"}}},
      {"add_custom_instance_icon", RunMode::Spawned, {{"instanceId", "string"}, {"sourceSrc", "string"}}},
      {"copy_resource_to_instances",
       RunMode::Spawned,
       {{"srcFilePath", "string"}, {"tgtInstIds", "list of string"}, {"tgtDirType", "InstanceSubdirType"},
        {"decompress", "boolean"}}},
  };
  for (const Case& c : cases) {
    const CommandSpec* spec = find_command(c.name);
    ASSERT_NE(spec, nullptr) << c.name;
    EXPECT_EQ(spec->mode, c.mode) << c.name;
    ASSERT_EQ(spec->args.size(), c.args.size()) << c.name;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(spec->args[i].key, c.args[i].first) << c.name;
      EXPECT_EQ(spec->args[i].type, c.args[i].second) << c.name;
    }
    EXPECT_EQ(&command_table()[command_index(*spec)], spec);
  }
  const auto& create = *find_command("create_instance");
  ASSERT_EQ(create.args.size(), 10u);
  EXPECT_EQ(create.args[9].key, "origin");
  EXPECT_EQ(create.args[9].type, "optional ModpackOriginInput");
}

TEST(CommandTableTest, PathTextsInsideRecordsAreMarkedByTheirMembers) {
  struct Case {
    std::string_view command;
    std::string_view key;
    std::vector<std::string_view> members;  // empty: every text of the argument
  };
  const Case cases[] = {
      {"update_mods", "queries", {"fileName", "oldFilePath"}},
      {"add_player_offline", "textures", {"localBackupId"}},
      {"change_mod_loader", "newModLoader", {"filename"}},
      {"create_instance", "optifine", {"filename"}},
      {"create_instance", "name", {}},
      {"create_instance", "directory", {}},
      {"schedule_progressive_task_group", "params", {}},
  };
  for (const Case& c : cases) {
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr) << c.command;
    const auto arg = std::find_if(spec->args.begin(), spec->args.end(), [&](const ArgSpec& a) { return a.key == c.key; });
    ASSERT_NE(arg, spec->args.end()) << c.command << " " << c.key;
    EXPECT_TRUE(arg->path) << c.command << " " << c.key;
    EXPECT_EQ(std::vector<std::string_view>(arg->path_members.begin(), arg->path_members.end()), c.members)
        << c.command << " " << c.key;
  }
}

TEST(CommandTableTest, NamesMatchExactly) {
  EXPECT_NE(find_command("resize"), nullptr);
  for (const char* name : {"Resize", "resize ", " resize", "resiz", "resize_", "", "RESIZE",
                           "retrieve_memory_info_and_more_than_39_bytes_long"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace olvex::lib
