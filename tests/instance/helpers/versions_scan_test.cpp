// One listing of a game directory's "versions" folder and its two views: the refresh, which takes
// only what holds both version files and unifies it, and the read-only view, which reads the
// stored records and writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/versions_scan.hpp"
#include "refresh_test_support.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::tree;
using testing::write_client_jar;
using testing::write_text;
namespace fs = std::filesystem;

constexpr std::string_view kGoodId = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";
constexpr std::string_view kNoJsonId = "5b1d1f5f-9e63-4c2f-8a4b-7d8e9f0a1b2c";
constexpr std::string_view kBrokenId = "6c2e2a6a-af74-4d3a-9b5c-8e9f0a1b2c3d";

std::string record_with_id(std::string_view id) { return R"({"id":")" + std::string(id) + R"("})"; }

std::vector<std::string> names_of(const std::vector<Instance>& instances) {
  std::vector<std::string> names;
  for (const Instance& instance : instances) names.push_back(instance.name);
  return names;
}

class VersionsScanTest : public testing::InstanceAppTest {
 protected:
  VersionsScanTest() {
    const fs::path dir = add_game_dir("Main");
    directory_ = {"Main", dir};
    versions_ = dir / "versions";
    // An instance with both version files and its record.
    write_text(versions_ / "good" / "good.json", R"({"id":"good","clientVersion":"1.20.1"})");
    write_client_jar(versions_ / "good" / "good.jar", "1.20.1");
    write_text(versions_ / "good" / "olvexcfg.json", record_with_id(kGoodId));
    // A folder without its version JSON, yet with a record.
    write_client_jar(versions_ / "no-json" / "no-json.jar", "1.20.1");
    write_text(versions_ / "no-json" / "olvexcfg.json", record_with_id(kNoJsonId));
    // A version JSON that does not parse beside a record that does.
    write_text(versions_ / "broken" / "broken.json", "{ not json");
    write_client_jar(versions_ / "broken" / "broken.jar", "1.20.1");
    write_text(versions_ / "broken" / "olvexcfg.json", record_with_id(kBrokenId));
    // A record cut off mid-write and nothing else.
    write_text(versions_ / "torn" / "olvexcfg.json", R"({"id":)");
    // A file, no folder.
    write_text(versions_ / "notes.txt", "not an instance");
  }

  launcher_config::GameDirectory directory_;
  fs::path versions_;
};

TEST_F(VersionsScanTest, OneFolderGivesBothViews) {
  auto names = version_entry_names(versions_);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"broken", "good", "no-json", "notes.txt", "torn"}));
  EXPECT_FALSE(version_entry_names(versions_ / "missing"));

  // The read-only view: every record that reads, in name order, whatever the version files say,
  // and not one byte written.
  const auto before = tree(versions_);
  const auto every = [](const Instance&, const fs::path&) { return true; };
  const std::vector<Instance> stored = read_stored_instances(directory_, every);
  EXPECT_EQ(names_of(stored), (std::vector<std::string>{"broken", "good", "no-json"}));
  for (const Instance& instance : stored) {
    EXPECT_EQ(instance.version_path, versions_ / instance.name);
    EXPECT_EQ(instance.game_dir, "Main");
  }
  EXPECT_EQ(stored[0].id, kBrokenId);
  EXPECT_EQ(stored[1].id, kGoodId);
  EXPECT_EQ(stored[2].id, kNoJsonId);
  EXPECT_EQ(tree(versions_), before);

  // The filter sees the record as stored and the folder it came from.
  const auto only_no_json = [&](const Instance& record, const fs::path& folder) {
    return record.id == kNoJsonId && folder == versions_ / "no-json";
  };
  EXPECT_EQ(names_of(read_stored_instances(directory_, only_no_json)), (std::vector<std::string>{"no-json"}));
  EXPECT_TRUE(read_stored_instances({"Gone", directory_.dir / "gone"}, every).empty());

  // The refresh view: only the folder with both version files that unify.
  auto refreshed = run(scan_game_directory_instances(handle(), directory_));
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(names_of(*refreshed), (std::vector<std::string>{"good"}));
  EXPECT_EQ(refreshed->front().id, kGoodId);
  EXPECT_EQ(refreshed->front().version, "1.20.1");
  EXPECT_EQ(refreshed->front().game_dir, "Main");
  EXPECT_FALSE(run(scan_game_directory_instances(handle(), {"Gone", directory_.dir / "gone"})));
}

}  // namespace
}  // namespace olvex::instance::helpers
