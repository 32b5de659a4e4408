// The ignore commands of the real launcher through `olvex invoke`, each call a fresh process, on
// a linked instance of the fixture game directory: the record's exact bytes after two edits'
// regions merged, a range that is no edit, an added file in another letter case, the listing,
// and an instance that follows no modpack.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::read_bytes;

// Drives the ignore commands against files on disk and checks both their answers and the record
// they leave. The constructor lays down a baseline, a stored copy of the base text, an identical
// local file and one extra mod; a test then edits the local file to create the change it wants to
// ignore. One-shot tests start a process per command, so state passes between calls through the
// instance's folder, while the host tests send several commands to one process. This text has six
// lines of three bytes, and ranges in the tests count its lines from 0 with the end excluded.
const std::string kBase = "l0\nl1\nl2\nl3\nl4\nl5\n";

// The members are built before the constructor body runs, so the temporary folder and home exist
// when the fixture is written. Each test gets a fresh fixture object and so its own folders.
class IgnoreCommandsInvokeTest : public ::testing::Test {
 protected:
  IgnoreCommandsInvokeTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    // The fixture's Fabric instance follows a modpack.
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_));

    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Modrinth, "pack", "v1"};
    // The hash and size describe kBase, so the local file written below starts out unmodified.
    // Own.jar is left out of the list, which is what makes it an added file.
    baseline.files.push_back({"config/kelm.txt", test::sha1_hex(kBase), kBase.size(), false, BaselineFileState::Managed});
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));
    // The base text is stored under its SHA-1. The listing's baseLines need this text, because the
    // local file no longer holds it once a test has edited it.
    put(base_copy_path(instance_, test::sha1_hex(kBase)), kBase);
    put(instance_ / "config/kelm.txt", kBase);
    put(instance_ / "mods/Own.jar", "mine");
  }

  // Takes the arguments by value because it adds instanceId to them; they must be a JSON object.
  // The result pairs success, meaning exit code 0, with the answer as compact JSON, ready to
  // compare with ok() or error().
  std::pair<bool, std::string> invoke(const std::string& command, json::Value args,
                                      std::string_view id = test::kFixtureFabric.id) {
    args.as_object()["instanceId"] = json::Value(std::string(id));
    auto result = test::run_launcher({"invoke", command, json::to_compact_string(args)}, home_,
                                     {{"XDG_DATA_HOME", data_home_.string()}});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.out << result.err;
    // Compared in the compact form, whatever layout the front door prints.
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed) << result.out << result.err;
    // Output that is not JSON is returned raw, so the caller's comparison shows what was printed.
    return {result.exit_code == 0, parsed ? json::to_compact_string(*parsed) : result.out};
  }
  // The default "null" is the answer of a command that succeeds without a result.
  static std::pair<bool, std::string> ok(std::string json = "null") { return {true, std::move(json)}; }
  // Keeps the quotes around the code, since answers are compared as JSON text and not as unwrapped
  // strings.
  static std::pair<bool, std::string> error(const char* code) { return {false, std::string("\"") + code + "\""}; }
  // Starts from an object even without members, because the callers' as_object() access depends on
  // it. A repeated key would keep its last value.
  static json::Value args(std::initializer_list<std::pair<const std::string, json::Value>> members = {}) {
    json::Value value = json::Value::object();
    for (const auto& [key, member] : members) value.as_object()[key] = member;
    return value;
  }
  static json::Value range(std::uint64_t start, std::uint64_t end) {
    return json::Value::object({{"start", json::Value(start)}, {"end", json::Value(end)}});
  }

  // The tests treat the absence of this file as "nothing is ignored".
  fs::path ignores_file() const { return instance_ / ".olvex-update" / "ignores.json"; }
  // The tests put a dummy "{}" here to see whether a command drops the prepared plan.
  fs::path plan_cache() const { return instance_ / ".olvex-update" / "plan-cache.json"; }

  test::TempDir tmp_;
  test::TempHome home_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
};

// Ignores two neighbouring edits one after the other, checks the merged record byte for byte, then
// takes the merged region back as a whole.
TEST_F(IgnoreCommandsInvokeTest, TwoEditsRegionsMergeIntoTheRecordsExactBytes) {
  EXPECT_EQ(invoke("list_modpack_ignores", args()), ok("[]"));
  const json::Value sha1(test::sha1_hex(kBase));
  const json::Value path(std::string("config/kelm.txt"));
  put(instance_ / "config/kelm.txt", "X0\nX1\nX2\nl3\nl4\nl5\n");
  EXPECT_EQ(invoke("ignore_modpack_local_change",
                   args({{"path", path}, {"baselineSha1", sha1}, {"range", range(0, 3)}})),
            ok());
  put(instance_ / "config/kelm.txt", "l0\nl1\nl2\nY3\nY4\nl5\n");
  // The range as the two-element form.
  const json::Value pair = json::Value::array({json::Value(std::uint64_t{3}), json::Value(std::uint64_t{5})});
  EXPECT_EQ(invoke("ignore_modpack_local_change", args({{"path", path}, {"baselineSha1", sha1}, {"range", pair}})),
            ok());
  const std::string expected = "{\n"
                               "  \"schema\": 2,\n"
                               "  \"files\": {\n"
                               "    \"config/kelm.txt\": {\n"
                               "      \"baseSha1\": \"" + test::sha1_hex(kBase) + "\",\n"
                               "      \"whole\": false,\n"
                               "      \"regions\": [\n"
                               "        {\n"
                               "          \"start\": 0,\n"
                               "          \"end\": 5\n"
                               "        }\n"
                               "      ]\n"
                               "    }\n"
                               "  },\n"
                               "  \"added\": []\n"
                               "}";
  EXPECT_EQ(read_bytes(ignores_file()), expected);

  // A range that is no edit of the file now changes nothing, the plan cache included.
  put(plan_cache(), "{}");
  // The edit is 3 to 5, so 3 to 4 covers just half of it and is refused.
  EXPECT_EQ(invoke("ignore_modpack_local_change",
                   args({{"path", path}, {"baselineSha1", sha1}, {"range", range(3, 4)}})),
            error("MODPACK_UPDATE_STALE"));
  // Taking back is as strict: 0 to 3 was once ignored by itself, but the record now holds 0 to 5,
  // and a part of a region does not match.
  EXPECT_EQ(invoke("unignore_modpack_local_change", args({{"path", path}, {"range", range(0, 3)}})),
            error("MODPACK_UPDATE_STALE"));
  EXPECT_EQ(read_bytes(ignores_file()), expected);
  EXPECT_TRUE(fs::exists(plan_cache()));

  // The region's lines are given from both sides: baseLines from the base text, localLines from
  // the file as it is now, so the first three are equal and the last two differ.
  EXPECT_EQ(invoke("list_modpack_ignores", args()),
            ok(R"([{"path":"config/kelm.txt","baseSha1":")" + test::sha1_hex(kBase) +
               R"(","whole":false,"regions":[{"start":0,"end":5,"baseLines":["l0","l1","l2","l3","l4"],)"
               R"("localLines":["l0","l1","l2","Y3","Y4"]}],"added":false}])"));

  // The exact stored region is accepted. It was the last entry, so the record file is deleted
  // instead of being written empty, and the plan cache goes with it because the set of ignored
  // changes is different.
  EXPECT_EQ(invoke("unignore_modpack_local_change", args({{"path", path}, {"range", range(0, 5)}})), ok());
  EXPECT_FALSE(fs::exists(ignores_file()));
  EXPECT_FALSE(fs::exists(plan_cache()));
}

// The request's spelling differs from the file on disk, and the record has to hold the disk's
// spelling.
TEST_F(IgnoreCommandsInvokeTest, AnAddedFileInAnotherLetterCaseIsStoredAsTheChangeListSpellsIt) {
  put(plan_cache(), "{}");
  const json::Value path(std::string("MODS/own.JAR"));
  // Own.jar was written by the constructor and is not in the baseline, so it counts as added.
  EXPECT_EQ(invoke("ignore_modpack_added_file", args({{"path", path}})), ok());
  EXPECT_EQ(read_bytes(ignores_file()), "{\n  \"schema\": 2,\n  \"files\": {},\n  \"added\": [\n    \"mods/Own.jar\"\n  ]\n}");
  EXPECT_FALSE(fs::exists(plan_cache()));
  // An added file has no base text, hence the empty baseSha1 and no regions; it is ignored as a
  // whole.
  EXPECT_EQ(invoke("list_modpack_ignores", args()),
            ok(R"([{"path":"mods/Own.jar","baseSha1":"","whole":true,"regions":[],"added":true}])"));
  // The file is already ignored, so asking again finds no such open change and is refused.
  EXPECT_EQ(invoke("ignore_modpack_added_file", args({{"path", path}})), error("MODPACK_UPDATE_STALE"));
  // A third spelling still finds the entry, so taking back also disregards letter case.
  EXPECT_EQ(invoke("unignore_modpack_local_change", args({{"path", json::Value(std::string("mods/OWN.jar"))}})),
            ok());
  EXPECT_FALSE(fs::exists(ignores_file()));
}

// Sends the commands to the vanilla instance, which the constructor did not make follow a pack.
// The arguments are well formed, so the refusal comes from the instance.
TEST_F(IgnoreCommandsInvokeTest, AnInstanceThatFollowsNoModpackIsUnsupported) {
  const json::Value path(std::string("config/kelm.txt"));
  const json::Value sha1(test::sha1_hex(kBase));
  const std::string vanilla(test::kFixtureVanilla.id);
  EXPECT_EQ(invoke("list_modpack_ignores", args(), vanilla), error("MODPACK_UPDATE_UNSUPPORTED"));
  // No range is sent here, unlike in the merge test.
  EXPECT_EQ(invoke("ignore_modpack_local_change", args({{"path", path}, {"baselineSha1", sha1}}), vanilla),
            error("MODPACK_UPDATE_UNSUPPORTED"));
  EXPECT_EQ(invoke("unignore_modpack_local_change", args({{"path", path}}), vanilla),
            error("MODPACK_UPDATE_UNSUPPORTED"));
  EXPECT_EQ(invoke("ignore_modpack_added_file", args({{"path", path}}), vanilla), error("MODPACK_UPDATE_UNSUPPORTED"));
  EXPECT_EQ(invoke("list_modpack_change_detail", args(), vanilla), error("MODPACK_UPDATE_UNSUPPORTED"));
  // An id that belongs to no instance gets its own code, distinct from an instance without a
  // modpack.
  EXPECT_EQ(invoke("list_modpack_ignores", args(), "00000000-0000-4000-8000-000000000000"),
            error("INSTANCE_NOT_FOUND_BY_ID"));
}

// Sees both kinds of change in one reply: the edited text file and the extra mod.
TEST_F(IgnoreCommandsInvokeTest, TheChangeDetailListsTheInstancesChanges) {
  // Five lines of 3 bytes and "changed" with its newline, 8 bytes, make the 23 bytes expected
  // below.
  put(instance_ / "config/kelm.txt", "l0\nl1\nchanged\nl3\nl4\nl5\n");
  const auto [succeeded, out] = invoke("list_modpack_change_detail", args());
  ASSERT_TRUE(succeeded) << out;
  // The derived record's label is its version id.
  EXPECT_EQ(out.rfind(R"({"versionId":"v1","label":"v1","incomplete":false,"entries":[)", 0), 0U) << out;
  auto reply = json::parse(out);
  ASSERT_TRUE(reply) << out;
  EXPECT_EQ(json::to_compact_string(*reply->find("versionId")), "\"v1\"");
  EXPECT_EQ(json::to_compact_string(*reply->find("incomplete")), "false");
  const std::string entries = json::to_compact_string(*reply->find("entries"));
  // The pattern stops after the size, so the entry's later members are left open.
  EXPECT_NE(entries.find(R"({"path":"config/kelm.txt","class":"modified","counted":true,"size":23,)"), std::string::npos)
      << entries;
  // The size 4 is the length of "mine".
  EXPECT_NE(entries.find(R"({"path":"mods/Own.jar","class":"added","counted":true,"size":4,)"), std::string::npos)
      << entries;
}

// Repeats the added-file case within one process, where a later command must see what an earlier
// one changed.
TEST_F(IgnoreCommandsInvokeTest, OneHostSessionIgnoresAndListsAnAddedFile) {
  test::HostDriver::Options options;
  // The start-up work loads the game directories and their instances.
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  test::HostDriver host(options);
  // Adds the fixture's id and gives the same pair as invoke(), so ok() and error() serve both ways
  // of calling.
  auto call = [&](const char* command, json::Value arguments) {
    arguments.as_object()["instanceId"] = json::Value(std::string(test::kFixtureFabric.id));
    auto answered = host.call(command, arguments);
    return std::pair<bool, std::string>{answered.ok, json::to_compact_string(answered.value)};
  };
  // Declared outside the lambda so that the last answer is still there for the failure message.
  std::pair<bool, std::string> first;
  // Calls made before the instances are loaded may fail, so the question is repeated until the
  // empty list arrives.
  ASSERT_TRUE(test::eventually([&] {
    first = call("list_modpack_ignores", args());
    return first == ok("[]");
  })) << first.second << host.err_text();
  const json::Value path(std::string("mods/own.jar"));
  EXPECT_EQ(call("ignore_modpack_added_file", args({{"path", path}})), ok());
  EXPECT_EQ(call("list_modpack_ignores", args()),
            ok(R"([{"path":"mods/Own.jar","baseSha1":"","whole":true,"regions":[],"added":true}])"));
  const auto detail = call("list_modpack_change_detail", args());
  ASSERT_TRUE(detail.first) << detail.second;
  // An ignored added file is left out of the detail altogether, not listed with a mark.
  EXPECT_EQ(detail.second.find("mods/Own.jar"), std::string::npos) << detail.second;
  // Closing the input ends the session; the process must then leave by itself with code 0.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

// The planning commands of the update pages beside one another in one session: the detail, a
// diff asked of a plan that was never prepared, the reveal of a path that leaves the instance,
// the memory suggestions, the unofficial downloads of a file that is no pack, and a taken-back
// ignore of an added file.
TEST_F(IgnoreCommandsInvokeTest, OneHostSessionAnswersTheOtherPlanningCommands) {
  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  test::HostDriver host(options);
  // Unlike the helper in the test above, this one adds no instanceId, because two of the commands
  // below are sent without one.
  auto call = [&](const char* command, json::Value arguments) {
    auto answered = host.call(command, arguments);
    return std::pair<bool, std::string>{answered.ok, json::to_compact_string(answered.value)};
  };
  const json::Value id(std::string(test::kFixtureFabric.id));
  std::pair<bool, std::string> detail;
  // Any successful detail shows that the instance is loaded, so the later calls need no retry.
  ASSERT_TRUE(test::eventually([&] {
    detail = call("list_modpack_change_detail", args({{"instanceId", id}}));
    return detail.first;
  })) << detail.second << host.err_text();
  EXPECT_NE(detail.second.find(R"("path":"mods/Own.jar")"), std::string::npos) << detail.second;
  // No plan cache exists in this instance, so no hash can match.
  EXPECT_EQ(call("modpack_update_file_diff", args({{"instanceId", id},
                                                  {"planHash", json::Value(std::string(40, '0'))},
                                                  {"path", json::Value(std::string("config/kelm.txt"))}})),
            error("MODPACK_UPDATE_STALE"));
  // The relative path climbs out of the instance folder and is refused with an error code.
  EXPECT_EQ(call("reveal_modpack_conflict_file",
                 args({{"instanceId", id}, {"relativePath", json::Value(std::string("../x"))}})),
            error("MODPACK_UPDATE_REMOTE_INVALID"));
  EXPECT_EQ(call("list_memory_suggestions", args()), ok("[]"));
  // A plain text file is no error here: the answer succeeds with a count of zero.
  EXPECT_EQ(call("list_local_modpack_unofficial_downloads",
                 args({{"path", json::Value((instance_ / "config/kelm.txt").string())}})),
            ok(R"({"fileCount":0,"addresses":[]})"));
  const json::Value path(std::string("mods/Own.jar"));
  // Ignoring and taking back cancel out, so the list is empty again and the record file is gone.
  EXPECT_EQ(call("ignore_modpack_added_file", args({{"instanceId", id}, {"path", path}})), ok());
  EXPECT_EQ(call("unignore_modpack_local_change", args({{"instanceId", id}, {"path", path}})), ok());
  EXPECT_EQ(call("list_modpack_ignores", args({{"instanceId", id}})), ok("[]"));
  EXPECT_FALSE(fs::exists(ignores_file()));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
