// The file diff of the real launcher through `olvex invoke`, on the fixture game directory's
// Fabric instance made to follow a modpack, with a plan cache written by the test whose new
// text is a copy on this machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::key_of;
using testing::write;

// Builds a game directory and launcher config in a temporary folder, then asks a separately
// started launcher process for one file's diff. The process finds the instance through the data
// folder passed in XDG_DATA_HOME, so test and launcher share nothing but files. The test moves
// from no plan cache to a prepared one and compares the answers. The plan hash in the request has
// to be the one stored in the cache.
class FileDiffInvokeTest : public ::testing::Test {
 protected:
  FileDiffInvokeTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    // The fixture's Fabric instance follows a modpack.
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_));
    // The baseline's version "v1" is what the plan cache later names as from_version_id.
    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Modrinth, "pack", "v1"};
    baseline.loader = BaselineLoader{ModLoaderType::Fabric, "0.14.21"};
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));
  }

  // The answer as JSON text, or "error: " and the error's text.
  std::string invoke(const std::string& plan_hash, const std::string& path) {
    // The fixture's id and the two arguments become one JSON payload on the command line.
    const std::string payload = json::to_compact_string(
        json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))},
                             {"planHash", json::Value(plan_hash)},
                             {"path", json::Value(path)}}));
    auto result = test::run_launcher({"invoke", "modpack_update_file_diff", payload}, home_,
                                     {{"XDG_DATA_HOME", data_home_.string()}});
    // Exit code 1 is a normal refusal whose JSON is still read below; other codes fail the test.
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.out << result.err;
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed) << result.out << result.err;
    // Returning here keeps the lines below from dereferencing a failed parse.
    if (!parsed) return "(no answer)";
    // A refusal is printed as a JSON string, which is unwrapped; another JSON shape is shown as
    // raw output.
    if (result.exit_code != 0) return "error: " + (parsed->is_string() ? parsed->as_string() : result.out);
    return json::to_compact_string(*parsed);
  }

  // Declared first, so the temporary folder is destroyed last, after the members that came later.
  test::TempDir tmp_;
  test::TempHome home_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
};

TEST_F(FileDiffInvokeTest, DiffsAPreparedFileAndLeavesNoStagingFolder) {
  write(instance_ / "config/a.txt", "one\ntwo\n");
  // No plan cache has been written yet, so the hash "h1" matches nothing.
  EXPECT_EQ(invoke("h1", "config/a.txt"), "error: MODPACK_UPDATE_STALE");

  const std::string news = "one\nthree\n";
  write(tmp_.path() / "store" / "a.txt", news);
  PlanCache cache;
  cache.to_version_id = "v2";
  cache.from_version_id = "v1";
  cache.paths = {"config/a.txt"};
  // Taken after a.txt has its final content and after paths is filled, since both go into the
  // fingerprint.
  cache.fingerprint = local_files_fingerprint(instance_, cache.paths).value();
  cache.plan.plan_hash = "h1";
  cache.plan.changes = {FileChange{"config/a.txt", ChangeKind::Update, key_of(news), 8, false}};
  // The new text comes from a file on disk, found under the same key that the planned change
  // carries.
  cache.diff_sources.files = {StoredRemoteFile{"config/a.txt", key_of(news),
                                               StoredFileSource{StoredFileSource::Cached{tmp_.path() / "store" / "a.txt"}},
                                               false, false}};
  ASSERT_TRUE(write_plan_cache(instance_, cache));

  const std::string answer = invoke("h1", "config/a.txt");
  // A result of 0 from rfind with start 0 means the answer begins with this text.
  EXPECT_EQ(answer.rfind(R"({"hunks":[{)", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("kind":"delete")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("text":"three")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("unavailable":null})"), std::string::npos) << answer;
  // A path outside the plan is a successful answer without hunks, not an error.
  EXPECT_EQ(invoke("h1", "config/other.txt"), R"({"hunks":null,"unavailable":"unavailable"})");

  const fs::path staging = instance_ / ".olvex-update" / "file-diff";
  // The staging folder may stay behind, but nothing may be left in it.
  EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
  EXPECT_EQ(testing::read_bytes(instance_ / "config/a.txt"), "one\ntwo\n");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
