// Staging and discarding a newer local archive in one `olvex host` session of the real launcher,
// on the fixture's Fabric instance made to come from a Modrinth archive on this computer: the
// archive already installed, a newer one with a blank label, archives of another game version
// or form, and the discard. The archives are real ZIP files read by the launcher's own readers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// Stages local archives for an instance through a running launcher and checks the workspace files
// after each step. The constructor builds the installed archive and writes its SHA-1 into the
// instance's record, which lets the launcher tell that archive from a newer one. The test then
// runs as one sequence: the installed archive, a newer one, two refused ones and the discard. The
// order matters, because the refusals are checked against the files the newer archive left and the
// discard removes those same files.
std::string local_archive_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both arguments go into the JSON without escaping, so they must not contain quotes or
// backslashes. The loader version is the same in every index, which leaves the game version as the
// difference that can cause a refusal.
std::string local_pack_index(const std::string& version, const std::string& game_version) {
  return R"({"formatVersion": 1, "game": "minecraft", "versionId": ")" + version +
         R"(", "name": "Friends Pack", "files": [], "dependencies": {"minecraft": ")" + game_version +
         R"(", "fabric-loader": "0.14.21"}})";
}

// The installed archive has to exist before its hash can be written into the record, so the
// constructor packs first and edits the record last.
class LocalArchiveHostTest : public ::testing::Test {
 protected:
  LocalArchiveHostTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    installed_ = pack("Friends Pack 1.0.mrpack", "1.0", "1.20.1");
    made_from_archive(test::sha1_hex(local_archive_file_bytes(installed_)));
  }

  // The version goes into the index and into the override file, so packs of different versions
  // differ in their bytes and therefore in their SHA-1.
  fs::path pack(const std::string& name, const std::string& version, const std::string& game_version) {
    return test::write_zip(tmp_.path() / "picked" / name,
                           {{"modrinth.index.json", local_pack_index(version, game_version)},
                            {"overrides/config/pack.txt", "version " + version}});
  }

  // The instance's origin: the archive of that SHA-1, installed from this computer.
  void made_from_archive(const std::string& sha1) {
    // The record is edited as text, which leaves the rest of the fixture's JSON untouched.
    const fs::path record = instance_ / "olvexcfg.json";
    std::string text = local_archive_file_bytes(record);
    constexpr std::string_view kNone = "\"origin\": null";
    const auto at = text.find(kNone);
    // Stops before the replacement when the text is not found, as replace() would throw for that
    // position. A fatal assertion returns from this function, which is why it is void.
    ASSERT_NE(at, std::string::npos);
    // The archive's SHA-1 stands in versionId, and the game version is the one later packs are
    // measured against.
    text.replace(at, kNone.size(),
                 R"("origin": {"platform": "local", "projectId": "", "versionId": ")" + sha1 +
                     R"(", "gameVersion": "1.20.1", "loaderType": "Fabric", "follow": false})");
    testing::write(record, text);
  }

  // Returns the answer unchecked, because the test expects refusals as well as successes.
  test::HostDriver::Answer stage(test::HostDriver& host, const fs::path& archive, const std::string& label) {
    return host.call("stage_local_modpack_update",
                     json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))},
                                          {"path", json::Value(archive.string())},
                                          {"label", json::Value(label)}}));
  }
  fs::path workspace() const { return instance_ / ".olvex-update"; }

  test::TempDir tmp_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
  fs::path installed_;
};

// Keeps one process through all the steps, so each command meets the state left by the one before.
TEST_F(LocalArchiveHostTest, StageAndDiscardThroughOneSession) {
  test::HostDriver::Options options;
  // The start-up work loads the game directories and their instances.
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  // Started after the constructor has written the config and the instance record, so the start-up
  // work reads the finished fixture.
  test::HostDriver host(options);
  // The instances are known once the start-up work has loaded the game directories.
  ASSERT_TRUE(test::eventually([&] {
    const auto listed = host.call("retrieve_instance_list");
    return listed.ok && json::to_compact_string(listed.value).find(test::kFixtureFabric.id) != std::string::npos;
  })) << host.err_text();

  // The archive has the SHA-1 held in the instance's origin, so nothing is staged and the label
  // has no effect.
  const auto unchanged = stage(host, installed_, "Whatever");
  ASSERT_TRUE(unchanged.ok) << json::to_compact_string(unchanged.value) << host.err_text();
  EXPECT_EQ(unchanged.value, json::Value::object({{"unchanged", json::Value(true)}}));
  EXPECT_FALSE(fs::exists(workspace() / "local-target.json"));

  // A Modrinth pack under a .zip name: it is recognised by its content, not by its extension.
  const fs::path newer = pack("Spring Pack 2.zip", "2.0", "1.20.1");
  const std::string sha1 = test::sha1_hex(local_archive_file_bytes(newer));
  // A dummy plan, there to show that staging a new target removes it.
  testing::write(workspace() / "plan-cache.json", "{}");
  // The label is nothing but spaces, so the file name without its extension, "Spring Pack 2", is
  // used.
  const auto staged = stage(host, newer, "   ");
  ASSERT_TRUE(staged.ok) << json::to_compact_string(staged.value) << host.err_text();
  EXPECT_EQ(staged.value, json::Value::object({{"unchanged", json::Value(false)}}));
  // A missing file would read as an empty string, so this also proves that the file exists.
  EXPECT_EQ(local_archive_file_bytes(workspace() / "local-target.json"),
            "{\n  \"sha1\": \"" + sha1 + "\",\n  \"label\": \"Spring Pack 2\"\n}");
  // The workspace holds its own full copy, named by the hash.
  EXPECT_EQ(local_archive_file_bytes(workspace() / "remote" / (sha1 + ".zip")), local_archive_file_bytes(newer));
  EXPECT_FALSE(fs::exists(workspace() / "plan-cache.json"));

  // Taken after the successful staging, so the comparison below shows that a refusal keeps the
  // staged archive.
  const auto before = test::snapshot_tree(workspace());
  struct Refusal {
    const char* what;
    fs::path archive;
    const char* text;
  };
  // The first pack asks for 1.20.4 where the instance has 1.20.1. The export matches in game and
  // loader version, so its form is the reason left for refusing it.
  const std::vector<Refusal> refusals = {
      {"another game version", pack("Next.zip", "3.0", "1.20.4"), "MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH"},
      {"a MultiMC export",
       test::write_zip(tmp_.path() / "picked" / "export.zip",
                       {{"mmc-pack.json",
                         R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}, {"uid": "net.fabricmc.fabric-loader", "version": "0.14.21"}], "formatVersion": 1})"},
                        {"instance.cfg", "name=Friends\n"}}),
       "MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH"},
  };
  for (const Refusal& r : refusals) {
    const auto refused = stage(host, r.archive, "");
    EXPECT_FALSE(refused.ok) << r.what;
    EXPECT_EQ(refused.value, json::Value(std::string(r.text))) << r.what << host.err_text();
  }
  // An empty difference means that no refused archive changed the workspace.
  EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(workspace())), "");

  const json::Value id = json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}});
  const auto discarded = host.call("discard_local_modpack_update", id);
  EXPECT_TRUE(discarded.ok) << json::to_compact_string(discarded.value);
  // Success without a result is an empty JSON value.
  EXPECT_EQ(discarded.value, json::Value());
  // The discard removes the target record and the stored copy together.
  EXPECT_FALSE(fs::exists(workspace() / "local-target.json"));
  EXPECT_FALSE(fs::exists(workspace() / "remote" / (sha1 + ".zip")));

  // An unknown id is an error even though there would be nothing to discard.
  const auto unknown = host.call("discard_local_modpack_update",
                                 json::Value::object({{"instanceId", json::Value(std::string("00000000-0000-4000-8000-000000000000"))}}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, json::Value(std::string("INSTANCE_NOT_FOUND_BY_ID")));

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
