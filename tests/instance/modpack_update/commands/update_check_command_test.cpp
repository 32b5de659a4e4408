// The update check of the fixture instance linked to the channel fake: its rules in their order
// as a table of set-ups, the local change count, the vanished project whose link the check cuts,
// and the instances that are not linked.

#include "instance/modpack_update/commands/update_check_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/commands/channel_link_app.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::status_reply;
using testing::kLinkedProjectPath;
using testing::write;

// The only line fits the instance's 1.20.1 and Fabric, and its id 7 is the installed version, so
// the plain check answers that it is up to date.
constexpr const char* kCheckProjectAt7 =
    R"({"id":42,"slug":"kelm-pack","lines":[{"id":7,"version_number":"1.7","game_version":"1.20.1","loader_type":"fabric"}]})";
// The line for 1.19.2 comes first and must be passed over. The second one writes its loader as
// "Fabric", so it is found only if the loader's case does not matter; the check then offers
// version 8.
constexpr const char* kCheckProjectAt8 =
    R"({"id":42,"slug":"kelm-pack","lines":[{"id":3,"version_number":"old","game_version":"1.19.2","loader_type":"fabric"},
      {"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"Fabric"}]})";

CampusInstallRecord check_install_record() {
  CampusInstallRecord record;
  record.instance_id = std::string(test::kFixtureFabric.id);
  record.label = "1.7";
  record.phase = "installing";
  return record;
}

class UpdateCheckCommandTest : public testing::ChannelLinkAppTest {
 protected:
  // The project at version 7 is the default answer of the channel; a test that needs another one
  // replaces the route.
  UpdateCheckCommandTest() { community.route(kLinkedProjectPath, json_reply(kCheckProjectAt7)); }

  // A failed check is reported but does not stop the test, and the default status returned in its
  // place lets the caller's comparisons go on.
  UpdateCheckStatus check(bool scan_local = false, std::string instance_id = id()) {
    auto answer = run(check_modpack_update(handle(), std::move(instance_id), scan_local));
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : UpdateCheckStatus{};
  }
  // The counterpart of check() for calls that should fail. A call that succeeds gives "answered",
  // so an expected error text cannot match by accident.
  std::string failure(bool scan_local, std::string instance_id = id()) {
    auto answer = run(check_modpack_update(handle(), std::move(instance_id), scan_local));
    return answer ? "answered" : answer.error().message;
  }
  // The status keeps its JSON quotes and a reason follows after one space, which is why the
  // expected texts look like "needsRepair" in quotes with a bare code behind it.
  static std::string verdict(const UpdateCheckStatus& answer) {
    auto text = codec::encode_compact(answer.status);
    std::string out = text ? *text : "?";
    if (answer.reason) out += " " + *answer.reason;
    return out;
  }
  // Works on a copy of the current baseline and saves it back, so a case can spoil one field and
  // leave the others valid.
  void change_baseline(const std::function<void(ModpackBaseline&)>& change) {
    ModpackBaseline changed = baseline();
    change(changed);
    EXPECT_TRUE(save_modpack_baseline(changed, instance_));
  }
  // The record and the baseline get the same platform, empty project id and version, because a
  // baseline that disagrees with its link counts as missing. The rescan comes last to load what
  // was written.
  void link_as_local(const std::string& installed) {
    rewrite_record([&](Instance& record) {
      record.origin = InstanceOrigin{OriginPlatform::Local, "", installed, "1.20.1", ModLoaderType::Fabric, true, {}};
    });
    change_baseline([&](ModpackBaseline& b) { b.origin = BaselineOrigin{OriginPlatform::Local, "", installed}; });
    rescan();
  }
};

TEST_F(UpdateCheckCommandTest, TheFirstRuleThatAppliesGivesTheVerdict) {
  // The untouched files, put back after each case so that the cases stay independent of their
  // order.
  const test::TreeSnapshot start = test::snapshot_tree(instance_);
  // Gives the instance its own settings with isolation switched off. It edits the managed
  // instance, not the files, so the rescan at the end of a case is what takes it back.
  auto not_isolated = [this] {
    launcher_config::GameConfig own;
    own.version_isolation = false;
    edit_in_map([&](Instance& i) {
      i.use_spec_game_config = true;
      i.spec_game_config = own;
      // The scan locks the isolation of a modded instance that the global settings isolate.
      i.isolation_locked = false;
    });
  };
  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::string verdict;
  };
  // Cases that set up several conditions at once pin the order of the rules, since the verdict
  // shows which one was looked at first. The others break a single condition each.
  const std::vector<Case> cases = {
      {"ready and current", [] {}, R"("upToDate")"},
      {"campus install recorded, over everything else",
       [&] {
         // Three conditions hold together here: no isolation, no baseline and a recorded install.
         // The answer "installing" shows that the record wins over both repairs.
         not_isolated();
         fs::remove(instance_ / "olvex-modpack-baseline.json");
         EXPECT_TRUE(write_campus_install_record(instance_, check_install_record()));
       },
       R"("installing")"},
      {"not followed, over a missing baseline",
       [&] {
         // A paused link is answered before the baseline is looked at, otherwise this would ask
         // for a repair.
         fs::remove(instance_ / "olvex-modpack-baseline.json");
         edit_in_map([](Instance& i) { i.origin->follow = false; });
       },
       R"("paused")"},
      {"own settings without isolation", not_isolated, R"("needsRepair" MODPACK_UPDATE_NOT_ISOLATED)"},
      {"own settings without isolation, isolation locked",
       [&] {
         // The order matters: not_isolated() clears the lock, so it has to be set afterwards. With
         // the lock on, the instance's own setting no longer counts and the check goes on to the
         // channel.
         not_isolated();
         edit_in_map([](Instance& i) { i.isolation_locked = true; });
       },
       R"("upToDate")"},
      {"no baseline", [&] { fs::remove(instance_ / "olvex-modpack-baseline.json"); },
       R"("needsRepair" MODPACK_UPDATE_BASELINE_MISSING)"},
      {"baseline of another project", [&] { change_baseline([](ModpackBaseline& b) { b.origin.project_id = "other"; }); },
       R"("needsRepair" MODPACK_UPDATE_BASELINE_MISSING)"},
      {"baseline of an older version", [&] { change_baseline([](ModpackBaseline& b) { b.origin.version_id = "6"; }); },
       R"("needsRepair" MODPACK_UPDATE_BASELINE_MISSING)"},
      {"baseline of another platform",
       [&] { change_baseline([](ModpackBaseline& b) { b.origin.platform = OriginPlatform::Modrinth; }); },
       R"("needsRepair" MODPACK_UPDATE_BASELINE_MISSING)"},
      {"baseline schema 2", [&] { change_baseline([](ModpackBaseline& b) { b.schema = 2; }); },
       R"("needsRepair" MODPACK_UPDATE_BASELINE_MISSING)"},
      {"loader installing", [&] { edit_in_map([](Instance& i) { i.mod_loader.status = ModLoaderStatus::Installing; }); },
       R"("waitingLoader")"},
      {"Quilt has no line", [&] { edit_in_map([](Instance& i) { i.origin->loader_type = ModLoaderType::Quilt; }); },
       R"("unknown" MODPACK_UPDATE_LINE_GONE)"},
      {"no line of the game version",
       [&] { edit_in_map([](Instance& i) { i.origin->game_version = "1.21"; }); }, R"("unknown" MODPACK_UPDATE_LINE_GONE)"},
      {"a 404 of another kind keeps the link",
       [&] { community.route(kLinkedProjectPath, json_reply(R"({"detail":"Not Found"})", 404)); },
       R"("unknown" MODPACK_UPDATE_LINE_GONE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before set_up() so that a case can replace the route, and set again on each pass so that
    // a replaced one does not reach the next case.
    community.route(kLinkedProjectPath, json_reply(kCheckProjectAt7));
    c.set_up();
    // The scan is requested in all cases, so a count that is absent comes from the verdict and not
    // from the argument.
    const UpdateCheckStatus answer = check(true);
    EXPECT_EQ(verdict(answer), c.verdict);
    EXPECT_TRUE(answer.follow || std::string(c.what).starts_with("not followed"));
    EXPECT_EQ(answer.current_label, "1.7");
    EXPECT_FALSE(answer.unlinked);
    // Only a verdict of the channel is followed by the count.
    EXPECT_EQ(answer.local_changes.has_value(), c.verdict == R"("upToDate")");
    // No case may cut the link, not even the 404 whose detail text differs from that of a vanished
    // project.
    EXPECT_TRUE(stored_record().origin);
    // Files first, then the rescan, which reads them to renew the managed instance. The other way
    // round, the next case would start from the changed files.
    test::restore_tree(instance_, start);
    rescan();
  }

  // A failing channel is named by the client's text.
  community.route(kLinkedProjectPath, status_reply(503));
  const UpdateCheckStatus failed = check(true);
  EXPECT_EQ(failed.status, UpdateStatus::Unknown);
  ASSERT_TRUE(failed.reason);
  EXPECT_NE(failed.reason->find("503"), std::string::npos) << *failed.reason;
  EXPECT_FALSE(failed.local_changes);
}

TEST_F(UpdateCheckCommandTest, TheScanCountsLocalChangesOnlyWhenAsked) {
  // The whole text is compared, which fixes the key names and their order, and that empty fields
  // are written as null instead of being left out.
  auto json_of = [](const UpdateCheckStatus& answer) { return codec::encode_compact(answer).value(); };
  EXPECT_EQ(json_of(check(false)),
            R"({"status":"upToDate","follow":true,"currentLabel":"1.7","latestVersionId":null,"latestLabel":null,)"
            R"("reason":null,"canRollBack":false,"localChanges":null,"unlinked":false})");
  // A scan that finds nothing gives 0, which differs from the null of a check without a scan, and
  // the status stays up to date.
  EXPECT_EQ(check(true).local_changes, 0U);
  EXPECT_EQ(check(true).status, UpdateStatus::UpToDate);

  // Three files the baseline does not know, two mods and one shader pack, give the count of 3
  // below. The journal in the last backup is what makes a rollback possible.
  for (const char* name : {"mods/b.jar", "mods/c.jar", "shaderpacks/s.zip"}) write(instance_ / name, "mine");
  write(work("last-backup") / "journal.json", "{}");
  UpdateCheckStatus changed = check(true);
  EXPECT_EQ(changed.status, UpdateStatus::LocalChanges);
  EXPECT_EQ(changed.local_changes, 3U);
  EXPECT_TRUE(changed.can_roll_back);
  // The same files without a scan: the status falls back to up to date, because LocalChanges rests
  // on the count alone.
  EXPECT_EQ(check(false).status, UpdateStatus::UpToDate);

  // A newer version goes before local changes in the status, but the count of 3 is still reported
  // beside it.
  community.route(kLinkedProjectPath, json_reply(kCheckProjectAt8));
  UpdateCheckStatus available = check(true);
  EXPECT_EQ(available.status, UpdateStatus::Available);
  EXPECT_EQ(available.latest_version_id, "8");
  EXPECT_EQ(available.latest_label, "1.8");
  EXPECT_EQ(available.local_changes, 3U);

  // A rollback needs the journal as a file.
  fs::remove(work("last-backup") / "journal.json");
  // A folder with the journal's name exists but is no regular file, so a plain existence test
  // would wrongly offer the rollback.
  fs::create_directories(work("last-backup") / "journal.json");
  EXPECT_FALSE(check(false).can_roll_back);

  // A scan that fails fails the check of a linked instance; without the scan it answers.
  fs::remove(instance_ / "mods" / "a.jar");
  fs::create_directories(instance_ / "mods" / "a.jar");
  EXPECT_NE(failure(true).find("not a regular file"), std::string::npos) << failure(true);
  EXPECT_EQ(check(false).status, UpdateStatus::Available);
}

TEST_F(UpdateCheckCommandTest, AVanishedProjectIsUnlinkedOnce) {
  // The vanished project is told by this detail text along with the 404. The same status with "Not
  // Found" kept the link in the table above.
  community.route(kLinkedProjectPath, json_reply(R"({"detail":"整合包不存在"})", 404));
  // An update's journal keeps the link: the check says why it could not cut it.
  write(work("journal.json"), "{}");
  EXPECT_EQ(verdict(check()), R"("unknown" MODPACK_UPDATE_UNLINK_PENDING)");
  EXPECT_TRUE(stored_record().origin);
  // With the journal gone nothing holds the link any more, and the next check meets the same 404
  // and cuts it.
  fs::remove(work("journal.json"));

  // The answer that reports the cut still carries the follow flag and label from before it,
  // although the stored origin and the baseline are already gone and nothing is counted.
  const UpdateCheckStatus first = check(true);
  EXPECT_EQ(verdict(first), R"("notFollowing")");
  EXPECT_TRUE(first.unlinked);
  EXPECT_TRUE(first.follow);
  EXPECT_EQ(first.current_label, "1.7");
  EXPECT_FALSE(first.local_changes);
  EXPECT_FALSE(stored_record().origin);
  EXPECT_FALSE(fs::exists(instance_ / "olvex-modpack-baseline.json"));

  // The instance is now an unlinked one like any other. Comparing the whole status also shows that
  // the unlinked flag is reported once only.
  const UpdateCheckStatus second = check(true);
  EXPECT_EQ(second, (UpdateCheckStatus{UpdateStatus::NotFollowing}));
}

TEST_F(UpdateCheckCommandTest, InstancesThatAreNotLinked) {
  // The answer for an instance without a link: apart from the status, all fields keep their
  // defaults. The quiet cases below are compared with it as a whole.
  UpdateCheckStatus none{UpdateStatus::NotFollowing};
  EXPECT_EQ(check(true, std::string(test::kFixtureVanilla.id)), none);
  EXPECT_EQ(failure(true, "00000000-0000-4000-8000-000000000000"), "INSTANCE_NOT_FOUND_BY_ID");

  // An installed local archive counts its changes quietly.
  const std::string installed(40, 'a');
  link_as_local(installed);
  write(instance_ / "mods" / "b.jar", "mine");
  // One added mod is not mentioned without a scan. With it the count is 1, but the status stays
  // NotFollowing, where a channel link would give LocalChanges.
  EXPECT_EQ(check(false), none);
  UpdateCheckStatus counted = none;
  counted.local_changes = 1;
  EXPECT_EQ(check(true), counted);
  // Its scan fails quietly.
  fs::remove(instance_ / "mods" / "a.jar");
  fs::create_directories(instance_ / "mods" / "a.jar");
  EXPECT_EQ(check(true), none);
  fs::remove(instance_ / "mods" / "a.jar");
  // The mod becomes a regular file again so that the removed baseline is the only thing in the
  // way. Without a baseline nothing is counted, though b.jar is still there.
  write(instance_ / "mods" / "a.jar", "abc");
  fs::remove(instance_ / "olvex-modpack-baseline.json");
  EXPECT_EQ(check(true), none);

  // A newer archive staged beside it is available, never a rollback.
  const std::string staged(40, 'b');
  // The staged id differs from the installed one and also names the archive written to the remote
  // folder; the check then reports it as the latest version under the staged label.
  ASSERT_TRUE(stage_local_target(instance_, {staged, "my build"}));
  write(work("remote") / (staged + ".zip"), "PK");
  // The same journal allowed a rollback for the channel link above; for a local archive the flag
  // has to stay false.
  write(work("last-backup") / "journal.json", "{}");
  const UpdateCheckStatus available = check(false);
  EXPECT_EQ(available.status, UpdateStatus::Available);
  EXPECT_EQ(available.latest_version_id, staged);
  EXPECT_EQ(available.latest_label, "my build");
  EXPECT_TRUE(available.follow);
  EXPECT_FALSE(available.can_roll_back);
  // No check in this test may have asked the channel, neither for the vanilla or unknown instance
  // nor for the local archives.
  EXPECT_TRUE(community.requests().empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
