// The update check, the unlink and the follow switch of the real launcher through one `olvex
// host` session, against an HTTPS fake of the community web service, on the fixture's Fabric
// instance linked to version 7 of the community project "kelm-pack".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::TestCertificateAuthority;
using test::http::TestServer;
using testing::write;

// Reads raw bytes, so comparisons see each space and line end. A file that cannot be opened reads
// as an empty string, not as an error.
std::string link_host_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const utils::url::Url& link_host_community() {
  static const utils::url::Url address = utils::url::Url::parse(utils::addresses::kCommunityWebAddress).value();
  return address;
}

// Trailing slashes of the base path are cut before the suffix goes on: a base path of "/" gives
// "/api/modpacks/projects/kelm-pack", not a path that starts with two slashes.
std::string link_host_project_path() {
  std::string base = link_host_community().path();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/modpacks/projects/kelm-pack";
}

// Line id 7 is the version the fixture records as installed, so this answer leads to "upToDate";
// the one below differs only in id 8 and number 1.8 and leads to "available".
constexpr const char* kLinkHostLineAt7 =
    R"({"id":42,"slug":"kelm-pack","lines":[{"id":7,"version_number":"1.7","game_version":"1.20.1","loader_type":"fabric"}]})";
constexpr const char* kLinkHostLineAt8 =
    R"({"id":42,"slug":"kelm-pack","lines":[{"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"fabric"}]})";

CampusInstallRecord link_host_install_record() {
  CampusInstallRecord record;
  record.instance_id = std::string(test::kFixtureFabric.id);
  record.label = "1.7";
  record.phase = "installing";
  return record;
}

// Each test gets its own game directory, server and launcher process. The constructor writes the
// linked instance and sets the route before the launcher starts, then waits until a check answers
// "upToDate".
class ChannelLinkHostTest : public ::testing::Test {
 protected:
  ChannelLinkHostTest() {
    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "games");
    const fs::path data_home = tmp_.path() / "data";
    test::write_launcher_config(data_home, {{"Fixture", games}});
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    Instance record;
    // The record is decoded, changed and encoded again, so the fixture's other values stay and
    // only the link and the version label are set.
    EXPECT_TRUE(codec::decode_text(link_host_bytes(record_file()), record));
    record.origin = InstanceOrigin{OriginPlatform::Campus, "kelm-pack", "7", "1.20.1", ModLoaderType::Fabric, true, {}};
    record.modpack_version = "1.7";
    write(record_file(), codec::encode_pretty(record).value());
    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "7"};
    // Hash and size are those of the "abc" written to the same path below, which is why a scan of
    // the untouched instance counts 0 local changes.
    baseline.files.push_back({"mods/a.jar", test::sha1_hex("abc"), 3, false, BaselineFileState::Managed});
    write(instance_ / "mods" / "a.jar", "abc");
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));
    community_.route(link_host_project_path(), json_reply(kLinkHostLineAt7));

    test::HostDriver::Options options;
    options.background_tasks = true;
    const std::string host = link_host_community().host();
    // The first OLVEX_CONNECT_TO entry leads the community host's port 443 to the fake's port. The
    // second, with host and port left empty, leads other addresses to port 1 of the loopback, so
    // the test does not depend on outside services.
    options.env = {{"XDG_DATA_HOME", data_home.string()},
                   {"OLVEX_CONNECT_TO", host + ":443:127.0.0.1:" + std::to_string(community_.port()) + ",::127.0.0.1:1"},
                   {"OLVEX_CA_FILE", ca_.write_certificate(tmp_.path() / "ca.pem").string()}};
    host_.emplace(options);
    // The host's own scan of the game directories settles the fixture first: until the instance
    // is listed, its start-up refresh may still rewrite the record file (a check can answer before
    // that from a scan of its own).
    EXPECT_TRUE(test::eventually([&] {
      const auto listed = host_->call("retrieve_instance_list");
      return listed.ok && json::to_compact_string(listed.value).find(test::kFixtureFabric.id) != std::string::npos;
    })) << host_->err_text();
    std::string first;
    EXPECT_TRUE(test::eventually([&] {
      // Kept outside the lambda so that a timeout prints the last answer seen.
      first = check(false);
      return first.starts_with(R"({"status":"upToDate")");
    })) << first << host_->err_text();
  }
  // Closing the input ends the session, and a clean exit is part of what each test checks. This
  // runs before the members are destroyed, so the server and the temporary folder are still there
  // while the launcher shuts down.
  ~ChannelLinkHostTest() override {
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0) << host_->err_text();
  }

  // The answer as compact JSON; an error's text as a JSON string.
  std::string call(const std::string& command, json::Value args) {
    // The ok flag is not looked at: a success without a result reads null and an error reads as a
    // quoted code, so one string comparison covers both.
    auto answered = host_->call(command, args);
    return json::to_compact_string(answered.value);
  }
  static json::Value id_args() { return json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}}); }
  // An empty optional leaves scanLocal out of the arguments altogether, which is a different
  // request from sending false.
  std::string check(std::optional<bool> scan_local) {
    json::Value args = id_args();
    if (scan_local) args = json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))},
                                                {"scanLocal", json::Value(*scan_local)}});
    return call("check_modpack_update", std::move(args));
  }
  std::string follow(bool value) {
    return call("set_modpack_follow", json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))},
                                                           {"follow", json::Value(value)}}));
  }

  fs::path record_file() const { return instance_ / "olvexcfg.json"; }
  fs::path work(const char* name) const { return instance_ / ".olvex-update" / name; }

  test::TempDir tmp_;
  fs::path instance_;
  TestCertificateAuthority ca_;
  // Port 0 lets the system pick a free port, so the real one has to be asked for with port(). The
  // options hold a pointer to ca_, which must therefore be declared before this member.
  TestServer community_{TestServer::Options{"127.0.0.1", 0, &ca_, {link_host_community().host()}}};
  // Declared last, so it is destroyed first, ahead of the server and the folder the process uses.
  std::optional<test::HostDriver> host_;
};

// Builds the exact text of an answer, key order included. The label, reason and count arguments
// are ready JSON, so strings bring their own quotes, and nullptr becomes null. A latest label also
// sets latestVersionId to "8": the status "available" with latest "1.8" in quotes and local
// changes "1" gives "latestVersionId":"8","latestLabel":"1.8","reason":null and "localChanges":1.
std::string link_host_answer(const char* status, const char* latest, const char* reason, const char* local_changes,
                   bool unlinked = false, const char* label = R"("1.7")", bool follow = true) {
  auto text = [](const char* value) { return value == nullptr ? std::string("null") : std::string(value); };
  return std::string(R"({"status":")") + status + R"(","follow":)" + (follow ? "true" : "false") +
         R"(,"currentLabel":)" + label + R"(,"latestVersionId":)" + text(latest == nullptr ? nullptr : "\"8\"") +
         R"(,"latestLabel":)" + text(latest) + R"(,"reason":)" + text(reason) + R"(,"canRollBack":false,"localChanges":)" +
         text(local_changes) + R"(,"unlinked":)" + (unlinked ? "true" : "false") + "}";
}

TEST_F(ChannelLinkHostTest, TheCheckAnswersEachSetUp) {
  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::optional<bool> scan_local;
    std::string expected;
  };
  const fs::path baseline = instance_ / "olvex-modpack-baseline.json";
  // Read before the cases run, because one of them deletes the baseline and a later one puts these
  // bytes back.
  const std::string baseline_bytes = link_host_bytes(baseline);
  // The cases build on each other and must keep their order. mine.jar stays once written, so later
  // scans that reach "available" count 1 change, and a route holds until the next case replaces
  // it. The 404 here with another detail text gives "unknown" and keeps the link.
  const std::vector<Case> cases = {
      {"current, scan absent", [] {}, std::nullopt, link_host_answer("upToDate", nullptr, nullptr, nullptr)},
      {"current, no scan", [] {}, false, link_host_answer("upToDate", nullptr, nullptr, nullptr)},
      {"current, scanned", [] {}, true, link_host_answer("upToDate", nullptr, nullptr, "0")},
      {"own mods, scanned", [&] { write(instance_ / "mods" / "mine.jar", "x"); }, true,
       link_host_answer("localChanges", nullptr, nullptr, "1")},
      {"own mods, no scan", [] {}, false, link_host_answer("upToDate", nullptr, nullptr, nullptr)},
      {"newer line, scanned", [&] { community_.route(link_host_project_path(), json_reply(kLinkHostLineAt8)); }, true,
       link_host_answer("available", R"("1.8")", nullptr, "1")},
      {"newer line, no scan", [] {}, false, link_host_answer("available", R"("1.8")", nullptr, nullptr)},
      {"other 404", [&] { community_.route(link_host_project_path(), json_reply(R"({"detail":"Not Found."})", 404)); }, true,
       link_host_answer("unknown", nullptr, R"("MODPACK_UPDATE_LINE_GONE")", nullptr)},
      {"no baseline", [&] { fs::remove(baseline); }, true,
       link_host_answer("needsRepair", nullptr, R"("MODPACK_UPDATE_BASELINE_MISSING")", nullptr)},
      {"campus install recorded",
       [&] { EXPECT_TRUE(write_campus_install_record(instance_, link_host_install_record())); },
       true, link_host_answer("installing", nullptr, nullptr, nullptr)},
      {"not followed",
       [&] {
         // The install record has to go first, or it could still decide the answer. The baseline
         // is still missing and the route still answers 404, so "paused" shows that a switched-off
         // follow comes before both.
         fs::remove(work("campus-install.json"));
         EXPECT_EQ(follow(false), "null");
       },
       true, link_host_answer("paused", nullptr, nullptr, nullptr, false, R"("1.7")", false)},
      {"followed again",
       [&] {
         // Following, baseline and route are all restored, so the answer is "available" again,
         // with mine.jar as the 1 local change.
         EXPECT_EQ(follow(true), "null");
         write(baseline, baseline_bytes);
         community_.route(link_host_project_path(), json_reply(kLinkHostLineAt8));
       },
       true, link_host_answer("available", R"("1.8")", nullptr, "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up();
    EXPECT_EQ(check(c.scan_local), c.expected) << host_->err_text();
  }

  // The project is gone: the first check cuts the link and says so, the next one only reports it.
  community_.route(link_host_project_path(), json_reply(R"({"detail":"整合包不存在"})", 404));
  // This detail text, unlike the "Not Found." of the earlier 404, cuts the link. The first answer
  // still carries the label "1.7" and follow true from before the cut; the second has the label
  // null and follow false.
  EXPECT_EQ(check(true), link_host_answer("notFollowing", nullptr, nullptr, nullptr, true));
  EXPECT_EQ(check(true), link_host_answer("notFollowing", nullptr, nullptr, nullptr, false, "null", false));
  // The last case had put the baseline back, so its absence here comes from the cut.
  EXPECT_FALSE(fs::exists(baseline));
  Instance stored;
  ASSERT_TRUE(codec::decode_text(link_host_bytes(record_file()), stored));
  EXPECT_FALSE(stored.origin);
  EXPECT_FALSE(stored.modpack_version);
}

TEST_F(ChannelLinkHostTest, AnUnlinkWaitsForAnUpdateJournalToGo) {
  write(work("plan-cache.json"), "{}");
  write(work("ignores.json"), R"({"schema": 2, "files": {}, "added": ["mods/mine.jar"]})");
  write(work("update-notice.json"), "{}");
  write(work("journal.json"), "{}");
  // Taken with the journal already in place and with the launcher's workspace included, so an
  // empty difference means the refused unlink left the plan cache and the ignores alone too.
  const test::TreeSnapshot before = test::snapshot_tree(instance_);
  EXPECT_EQ(call("unlink_modpack_origin", id_args()), R"("MODPACK_UPDATE_UNLINK_PENDING")");
  EXPECT_EQ(test::tree_difference(before, test::snapshot_tree(instance_)), "");
  EXPECT_EQ(check(false), link_host_answer("upToDate", nullptr, nullptr, nullptr));

  // The journal is the one thing that changes between the two calls, so it alone accounts for the
  // refusal.
  fs::remove(work("journal.json"));
  EXPECT_EQ(call("unlink_modpack_origin", id_args()), "null");
  for (const char* gone : {"plan-cache.json", "ignores.json"}) EXPECT_FALSE(fs::exists(work(gone))) << gone;
  EXPECT_FALSE(fs::exists(instance_ / "olvex-modpack-baseline.json"));
  // The notice outlives the unlink, unlike the plan cache, the ignores and the baseline.
  EXPECT_TRUE(fs::exists(work("update-notice.json")));
  Instance stored;
  ASSERT_TRUE(codec::decode_text(link_host_bytes(record_file()), stored));
  EXPECT_FALSE(stored.origin);
  EXPECT_FALSE(stored.modpack_version);
  EXPECT_EQ(check(false), link_host_answer("notFollowing", nullptr, nullptr, nullptr, false, "null", false));
  // Without an origin there is nothing to unlink or follow, and both commands answer the same
  // error.
  EXPECT_EQ(call("unlink_modpack_origin", id_args()), R"("MODPACK_UPDATE_UNSUPPORTED")");
  EXPECT_EQ(follow(true), R"("MODPACK_UPDATE_UNSUPPORTED")");
}

TEST_F(ChannelLinkHostTest, FollowChangesOnlyItsFlagInTheRecordFile) {
  // The flag is already on; the call comes first so that the text compared below is the file as it
  // stands after a follow command.
  EXPECT_EQ(follow(true), "null");
  const std::string following = link_host_bytes(record_file());
  EXPECT_EQ(follow(false), "null");
  const std::string paused = link_host_bytes(record_file());
  std::string expected = following;
  // The space after the colon belongs to the pretty form of the record file. Only this one piece
  // of text is swapped for false, so a reordered key or another changed value would fail the
  // comparison.
  const std::string on = "\"follow\": true";
  ASSERT_NE(expected.find(on), std::string::npos) << following;
  expected.replace(expected.find(on), on.size(), "\"follow\": false");
  EXPECT_EQ(paused, expected);
  EXPECT_EQ(follow(true), "null");
  // Switching back on must restore the file byte for byte.
  EXPECT_EQ(link_host_bytes(record_file()), following);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
