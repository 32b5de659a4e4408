// The campus install commands around the install itself: registering, starting and settling a
// job (with the install work stood in for), the job list, and the discard.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/apply/optional_choices.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/commands/../../helpers/loader/loader_test_support.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/commands/install_commands.hpp"
#include "instance/modpack_update/commands/install_discard.hpp"
#include "instance/modpack_update/commands/install_job_list.hpp"
#include "instance/modpack_update/jobs/update_task.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "runtime/virtual_time.hpp"
#include "support/eventually.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using helpers::testing::read_text;
using helpers::testing::write_instance_folder;
using helpers::testing::write_text;
using InstallResult = utils::Result<std::string, std::string>;

// The same id goes into olvexcfg.json, the install record and the command calls, and the expected
// group names, events and job lists are built from it, so these checks compare exact text.
constexpr const char* kId = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";

// A test begins with one instance, "pack", whose campus origin has an empty versionId, meaning
// nothing is installed yet. Tests change its files on disk and call refresh_instances when the
// instance map has to follow. The helpers turn command answers into plain strings, "null" or an
// error code, so a failed expectation shows the answer itself.
class InstallCommandsTest : public helpers::testing::InstanceAppTest {
 protected:
  // The origin has to be on disk before the refresh, which reads the instance folders into the map
  // that the commands look in. The checks here use EXPECT because gtest's ASSERT macros cannot be
  // used in a constructor.
  InstallCommandsTest() {
    games_ = add_game_dir("Main");
    folder_ = write_instance_folder(games_, "pack", R"({"id":"pack"})");
    write_origin("");
    EXPECT_TRUE(tasks::manage_task_monitor(handle(), std::make_shared<helpers::loader::testing::IdleRunner>()));
    run(helpers::refresh_instances(handle(), false));
  }

  // Changes the file alone: the map keeps the old origin until the caller refreshes. The arguments
  // are pasted into the JSON unescaped, so they must be free of quotes and backslashes.
  void write_origin(const std::string& version_id, const std::string& platform = "campus",
                    const std::string& display_name = "") {
    write_text(folder_ / "olvexcfg.json",
               std::string(R"({"id":")") + kId + R"(","displayName":")" + display_name +
                   R"(","origin":{"platform":")" + platform + R"(","projectId":"p","versionId":")" + version_id +
                   R"(","gameVersion":"1.20.1","loaderType":"Unknown"}})");
  }
  // Leaves error, group, progress, client group and target unset. A test can therefore use it both
  // as a starting state and as the expected result of a reset.
  CampusInstallRecord record(std::string phase = "waitingClient") {
    CampusInstallRecord r;
    r.instance_id = kId;
    r.instance_name = "pack";
    r.label = "Pack";
    r.phase = std::move(phase);
    return r;
  }
  // A failed ASSERT leaves this helper and not the calling test, which then goes on with whatever
  // record is on disk.
  void store(const CampusInstallRecord& r) { ASSERT_TRUE(write_campus_install_record(folder_, r)); }
  std::optional<CampusInstallRecord> stored() { return read_campus_install_record(folder_); }

  // The two ways to pass no choice differ: nullopt leaves stored optional choices alone, while an
  // empty vector deletes them.
  std::string register_install(const std::string& label, std::optional<std::vector<std::string>> optional = std::nullopt) {
    auto answer = run(register_campus_modpack_install(handle(), kId, label, std::move(optional)));
    return answer ? "null" : answer.error().message;
  }
  // The group name, or the error.
  std::string start(InstallWork work, bool resume = false) {
    // The answer comes once the job is started, not when its work ends. With until_cancelled()
    // this returns while the job still runs, so outcomes have to be awaited through settled().
    auto answer = run(start_campus_install_job(handle(), kId, resume, std::move(work)));
    return answer ? answer->group : answer.error().message;
  }
  // The coroutine reads body through the closure, not from its own frame, so the InstallWork
  // holding the closure must outlive the running work. If body throws, the exception leaves the
  // coroutine, which is how the crash case is made.
  static InstallWork answering(std::function<InstallResult()> body) {
    return [body](shell::AppHandle, std::string, tasks::ModpackTaskHandles, bool) -> boost::asio::awaitable<InstallResult> {
      co_return body();
    };
  }
  // Work that waits for the job's cancel and then fails as the pipeline does.
  static InstallWork until_cancelled() {
    // The id is taken by value, so it lives in the coroutine frame and stays valid while the wait
    // is suspended.
    return [](shell::AppHandle, std::string id, tasks::ModpackTaskHandles, bool) -> boost::asio::awaitable<InstallResult> {
      co_await wait_install_cancel(id);
      co_return utils::fail(std::string("MODPACK_INSTALL_INTERRUPTED"));
    };
  }

  std::vector<std::string> finished_events() const {
    std::vector<std::string> out;
    for (const auto& event : shell_.recorder->events()) {
      if (event.event == kInstallFinishedEvent) out.push_back(json::to_compact_string(event.payload));
    }
    return out;
  }
  // Waits for two things: the finished event of this group, and the release of the folder's job
  // registration. Without the second, the next case could start too early and be answered BUSY.
  // Events of earlier cases stay in the recorder, so the group is part of the match. The result is
  // the payload after the group, such as `,"error":null}` for a success.
  std::string settled(const std::string& group) {
    const std::string want = std::string(R"({"instanceId":")") + kId + R"(","group":")" + group + "\"";
    std::string found;
    EXPECT_TRUE(test::eventually([&] {
      for (const std::string& event : finished_events()) {
        if (event.starts_with(want)) found = event.substr(want.size());
      }
      return !found.empty() && !is_instance_job_registered(folder_);
    }));
    return found;
  }
  // Comparing the compact text also fixes the member order and shows whether an unset field is
  // written as null or left out.
  std::string jobs() { return codec::encode_compact(list_campus_modpack_install_jobs(handle())).value(); }
  // Passes the fixture's virtual clock, so the discard's pauses between tries cost no real time.
  std::string discard() {
    auto answer = run(discard_campus_modpack_install(handle(), kId, &time_));
    return answer ? "null" : answer.error().message;
  }

  fs::path games_;
  fs::path folder_;
  // shell_ belongs to the base class, so it is already constructed when this clock is bound to its
  // runtime.
  runtime::VirtualTime time_{*shell_.runtime};
};

TEST_F(InstallCommandsTest, RegisteringKeepsTheTargetAndClientGroupAndTakesTheRest) {
  // Each optional field is filled, so the comparison below shows for each one whether registering
  // again keeps or drops it.
  CampusInstallRecord earlier = record("failed");
  earlier.error = "NETWORK_ERROR";
  earlier.group = "modpack-install?Pack [x]@1";
  earlier.progress = InstallProgress{ProgressStage::Fetching, 1, 2, 3, 4};
  earlier.client_group = "game-client?pack@5";
  earlier.target = InstallTarget{"8", "1.8", "https://x/8.zip", "abc"};
  store(earlier);
  // The choices come in as b, a, b and are stored as a, b: sorted, with the duplicate gone.
  EXPECT_EQ(register_install("New label", std::vector<std::string>{"b", "a", "b"}), "null");
  // record() gives the reset part: phase "waitingClient" and no error, group or progress. Just the
  // client group and the target are carried over from the failed attempt.
  CampusInstallRecord expected = record();
  expected.label = "New label";
  expected.client_group = earlier.client_group;
  expected.target = earlier.target;
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(apply::read_optional_choices(folder_)->selected, (std::vector<std::string>{"a", "b"}));
  // Leaving the choice out keeps it; an empty one removes it.
  EXPECT_EQ(register_install("Again"), "null");
  EXPECT_TRUE(apply::read_optional_choices(folder_));
  EXPECT_EQ(register_install("Again", std::vector<std::string>{}), "null");
  EXPECT_FALSE(apply::read_optional_choices(folder_));

  // A version installed already: refused, nothing written.
  write_origin("7");
  run(helpers::refresh_instances(handle(), false));
  // The raw text is compared, so a rewrite that changed just the label to "Other" would be
  // noticed.
  const std::string before = read_text(campus_install_record_path(folder_));
  EXPECT_EQ(register_install("Other"), "MODPACK_UPDATE_UNSUPPORTED");
  EXPECT_EQ(read_text(campus_install_record_path(folder_)), before);
}

TEST_F(InstallCommandsTest, AStartedJobIsSettledByItsOutcome) {
  // event_tail is what settled() returns, the end of the event payload after the group.
  struct Case {
    const char* name;
    std::function<InstallResult()> body;
    const char* event_tail;
    std::optional<std::string> phase;  // none: the record is removed
  };
  // A returned error reaches the event with its own code. A thrown exception is reported under the
  // general task code, and its text "boom" does not appear.
  const std::vector<Case> cases = {
      {"success", [] { return InstallResult(std::string("8")); }, R"(,"error":null})", std::nullopt},
      {"failure", [] { return InstallResult(utils::fail(std::string("NETWORK_ERROR"))); }, R"(,"error":"NETWORK_ERROR"})",
       "failed"},
      {"crash", []() -> InstallResult { throw std::runtime_error("boom"); },
       R"(,"error":"MODPACK_INSTALL_TASK_FAILED"})", "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CampusInstallRecord earlier = record();
    // The characters "?" and "@" separate the parts of a group name, so they may not come through
    // from a label. "Kelm?Pack@1" becomes "Kelm Pack 1" in the group expected below.
    earlier.label = "Kelm?Pack@1";
    // The work reports no progress of its own, so this earlier value has to survive both the start
    // and the failure.
    earlier.progress = InstallProgress{ProgressStage::Locating, 0, 1, 0, 0};
    store(earlier);
    const std::string group = start(answering(c.body));
    EXPECT_TRUE(group.starts_with(std::string("modpack-install?Kelm Pack 1 [") + kId + "]@")) << group;
    // The wait has to come before the record is read, since the job changes or removes the record
    // while it settles.
    EXPECT_EQ(settled(group), c.event_tail);
    if (!c.phase) {
      EXPECT_FALSE(stored());
      continue;
    }
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->phase, *c.phase);
    EXPECT_EQ(stored()->group, std::optional<std::string>(group));
    EXPECT_EQ(stored()->progress, earlier.progress);
  }
}

TEST_F(InstallCommandsTest, ARunningJobKeepsOthersOutAndAStartRefusedLeavesNothingBehind) {
  store(record());
  const std::string group = start(until_cancelled());
  ASSERT_TRUE(group.starts_with("modpack-install?")) << group;
  // Read without waiting: the phase must already be written when the start answers.
  EXPECT_EQ(stored()->phase, "installing");
  EXPECT_EQ(start(answering([] { return InstallResult(std::string("8")); })), "MODPACK_UPDATE_BUSY");
  EXPECT_EQ(register_install("x"), "MODPACK_UPDATE_BUSY");
  // The running job is not in the list.
  EXPECT_EQ(jobs(), "[]");

  // The discard stops it: no finished event, and its leftovers go.
  write_text(folder_ / ".olvex-update" / "staging" / "mods" / "a.jar", "a");
  // This file has to survive, which shows that the discard removes particular leftovers and not
  // the whole ".olvex-update" folder.
  write_text(folder_ / ".olvex-update" / "journal.json.keep", "kept");
  // With a version set the discard keeps the instance folder and clears the install's leftovers.
  // With an empty versionId it would delete the whole folder, and the checks below would have
  // nothing to look at.
  write_origin("7");
  run(helpers::refresh_instances(handle(), false));
  EXPECT_EQ(discard(), "null");
  EXPECT_FALSE(stored());
  EXPECT_FALSE(fs::exists(folder_ / ".olvex-update" / "staging"));
  EXPECT_TRUE(fs::exists(folder_ / ".olvex-update" / "journal.json.keep"));
  // The recorder covers the whole test so far, so this also shows that the refused second start
  // sent no finished event.
  EXPECT_TRUE(finished_events().empty());
  EXPECT_FALSE(install_task_handle(kId));

  // A Modrinth instance with no recorded target cannot start; nothing stays registered.
  write_origin("", "modrinth");
  run(helpers::refresh_instances(handle(), false));
  // The discard above removed the record, so there is no target to fall back on for this platform.
  EXPECT_EQ(start(answering([] { return InstallResult(std::string("8")); })), "MODPACK_UPDATE_UNSUPPORTED");
  // A registration left on the folder would answer each later start with BUSY.
  EXPECT_FALSE(is_instance_job_registered(folder_));
  EXPECT_FALSE(install_task_handle(kId));
}

TEST_F(InstallCommandsTest, TheJobListShowsWaitingFailedAndInterruptedInstalls) {
  EXPECT_EQ(jobs(), "[]");
  // No job is registered for this record, so the "installing" phase must come from a run that
  // ended without settling. It is listed as failed and resumable, with an error code the record
  // itself does not hold.
  CampusInstallRecord interrupted = record("installing");
  interrupted.group = "modpack-install?Pack [x]@1";
  interrupted.progress = InstallProgress{ProgressStage::Fetching, 0, 1, 10, 20};
  store(interrupted);
  // A display name of blanks counts as none, so the list shows "pack".
  write_origin("", "campus", "   ");
  run(helpers::refresh_instances(handle(), false));
  EXPECT_EQ(jobs(), std::string(R"([{"instanceId":")") + kId +
                        R"(","instanceName":"pack","label":"Pack","phase":"failed","error":"MODPACK_INSTALL_INTERRUPTED",)"
                        R"("resumable":true,"group":"modpack-install?Pack [x]@1","progress":{"stage":"fetching","done":0,)"
                        R"("total":1,"bytesDone":10,"bytesTotal":20}}])");
  store(record());
  // No refresh follows, so the expected "Mine" has to come from the file as just written and not
  // from the last scan.
  write_origin("", "campus", "Mine");
  EXPECT_EQ(jobs(), std::string(R"([{"instanceId":")") + kId +
                        R"(","instanceName":"Mine","label":"Pack","phase":"waitingClient","error":null,)"
                        R"("resumable":true,"group":null,"progress":null}])");
  // Any registered job hides the instance.
  auto job = register_instance_job(folder_, InstanceJobKind::Prepare);
  // The registration stays in job until the test ends, so it is still held when the list is read.
  // Its kind is Prepare, not an install, and it hides the record all the same.
  ASSERT_TRUE(std::holds_alternative<InstanceJobRegistration>(job));
  EXPECT_EQ(jobs(), "[]");
}

TEST_F(InstallCommandsTest, TheDiscardRefusesWhatItMustNotTouch) {
  EXPECT_EQ(discard(), "MODPACK_UPDATE_UNSUPPORTED");  // no record
  store(record());
  {
    // Another job and no install to stop: refused at once.
    auto job = register_instance_job(folder_, InstanceJobKind::Prepare);
    ASSERT_TRUE(std::holds_alternative<InstanceJobRegistration>(job));
    // No install is entered under this id, so there is nobody to ask to stop and no reason to wait
    // for the folder.
    EXPECT_EQ(discard(), "MODPACK_UPDATE_BUSY");
  }
  {
    // An install that has entered its commit cannot be stopped.
    auto cell = std::make_shared<InstallCancelCell>();
    // A running install is built by hand from two parts: the entry that ties a cancel cell to the
    // id, and the exclusive job on the folder. Both must stay in scope during the discard.
    InstallTaskRegistration entry(kId, cell);
    auto job = register_instance_job(folder_, InstanceJobKind::Exclusive);
    // The commit is looked up by id, so it can begin only after the entry above exists.
    ASSERT_TRUE(begin_install_commit(kId));
    EXPECT_EQ(discard(), "MODPACK_UPDATE_BUSY");
    EXPECT_TRUE(stored());
  }
  {
    // An install that never lets go: given up after 300 tries, 100 ms apart.
    auto cell = std::make_shared<InstallCancelCell>();
    InstallTaskRegistration entry(kId, cell);
    auto job = register_instance_job(folder_, InstanceJobKind::Exclusive);
    // The same setup without the commit: the cancel is accepted, but the test keeps the folder's
    // job, so each try to register fails.
    const auto before = time_.now();
    EXPECT_EQ(discard(), "MODPACK_UPDATE_BUSY");
    // In virtual time the wait is exact: 300 tries with 100 ms each make 30 seconds.
    EXPECT_EQ(time_.now() - before, kDiscardRegisterAttempts * kDiscardRegisterPause);
    EXPECT_TRUE(is_cancel_requested(*cell));
  }
}

TEST_F(InstallCommandsTest, TheDiscardFollowsNoLinkAndDeletesOnlyAVersionFolderOfTheGameDirectory) {
  store(record());
  // An installed version selects the path that clears leftovers and keeps the instance.
  write_origin("7");
  run(helpers::refresh_instances(handle(), false));
  const fs::path outside = tmp_.path() / "outside";
  write_text(outside / "keep.txt", "keep");
  fs::create_directories(folder_ / ".olvex-update" / "remote");
  // The two links cover two cases: one lies inside a real folder that is deleted recursively, the
  // other stands in place of the folder to delete.
  fs::create_directory_symlink(outside, folder_ / ".olvex-update" / "remote" / "link");
  fs::create_directory_symlink(outside, folder_ / ".olvex-update" / "staging");
  EXPECT_EQ(discard(), "null");
  // symlink_status looks at the link itself, so the check would also find a link whose target is
  // gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / ".olvex-update" / "staging")));
  EXPECT_FALSE(fs::exists(folder_ / ".olvex-update" / "remote"));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");

  // A never-installed instance is deleted whole, a link inside it removed as a link.
  store(record());
  write_origin("");
  run(helpers::refresh_instances(handle(), false));
  fs::create_directory_symlink(outside, folder_ / "saves");
  EXPECT_EQ(discard(), "null");
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
  // The test runs no refresh after the discard, so the discard itself has to take the instance out
  // of the map.
  EXPECT_FALSE(map().contains(kId));
}

TEST_F(InstallCommandsTest, TheDiscardLeavesAFolderOutsideTheGameDirectoriesAlone) {
  // The game directory is no longer configured: the instance folder is nobody's to delete.
  store(record());
  auto moved = [&] {
    // No refresh is called after this change, so the refusal must not depend on the test
    // rescanning the folders.
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.clear(); });
  };
  moved();
  // A missing record gives this same code, so the checks below confirm that the folder and the
  // record are both still there.
  EXPECT_EQ(discard(), "MODPACK_UPDATE_UNSUPPORTED");
  EXPECT_TRUE(fs::exists(folder_ / "pack.json"));
  EXPECT_TRUE(stored());
}

TEST_F(InstallCommandsTest, DeletingTheSelectedInstanceMovesTheSelectionToAnotherOrToNone) {
  const fs::path other = write_instance_folder(games_, "other", R"({"id":"other"})");
  constexpr const char* kOtherId = "7d1e2f30-4a5b-4c6d-8e7f-901a2b3c4d5e";
  write_text(other / "olvexcfg.json", std::string(R"({"id":")") + kOtherId + R"("})");
  run(helpers::refresh_instances(handle(), false));
  ASSERT_TRUE(map().contains(kOtherId));
  // The selection is written straight into the config, so the discard finds the instance it
  // deletes selected.
  config([&](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = kId; });

  // Never installed: the instance goes, and the selection with it to what remains.
  store(record());
  EXPECT_EQ(discard(), "null");
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(selected_id(), kOtherId);

  // A selection elsewhere is left alone.
  folder_ = write_instance_folder(games_, "pack", R"({"id":"pack"})");
  write_origin("");
  // The previous discard dropped the id from the map, so the rebuilt folder has to be scanned in
  // before it can be discarded again.
  run(helpers::refresh_instances(handle(), false));
  store(record());
  EXPECT_EQ(discard(), "null");
  EXPECT_EQ(selected_id(), kOtherId);

  // The last instance deleted while selected: nothing is selected.
  fs::remove_all(other);
  folder_ = write_instance_folder(games_, "pack", R"({"id":"pack"})");
  write_origin("");
  run(helpers::refresh_instances(handle(), false));
  // With one instance left there is nothing for the selection to move to, which the last check
  // relies on.
  ASSERT_EQ(map().size(), 1u);
  config([&](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = kId; });
  store(record());
  EXPECT_EQ(discard(), "null");
  // No selection is stored as an empty id.
  EXPECT_EQ(selected_id(), "");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
