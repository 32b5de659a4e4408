// The campus install's client readiness step: how the wait for the shared client group ends,
// what it writes into the instance, and the refusal of an instance whose game runs.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/hosts/install_client.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update {
namespace {

using modpack_update::InstallCancelCell;
using modpack_update::InstallCancelState;
using modpack_update::InstallTaskRegistration;
using modpack_update::request_install_cancel;
using helpers::testing::read_text;
using helpers::testing::write_instance_folder;
using helpers::testing::write_text;
namespace fs = std::filesystem;

// The tests run prepare_install_client on the fixture's runtime against one installed instance and
// read its result as a string. The step first waits for the shared client group, reporting
// progress only if it has to wait, and can be cancelled through the cell registered for the
// instance. It then refreshes the instances, refuses one whose game runs, and writes the pack's
// loader into the origin, in the record file and in the map. Tests that are not about the wait
// finish the group before they start the step.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class InstallClientTest : public helpers::testing::InstanceAppTest {
 protected:
  // context_ is built from id_ and group_, so both must stay declared before it: members are
  // initialised in the order of their declaration.
  InstallClientTest() : context_{handle(), id_, std::chrono::steady_clock::now(), group_, std::nullopt, std::nullopt} {
    const fs::path dir = add_game_dir("Main");
    folder_ = write_instance_folder(dir, "pack", R"({"id":"pack","clientVersion":"1.20.1"})");
    // The origin starts with an Unknown loader, so any loader found in it later was put there by
    // the step.
    write_text(folder_ / "olvexcfg.json",
               R"({"id":")" + id_ + R"(","origin":{"platform":"campus","projectId":"p","versionId":"v",)"
               R"("gameVersion":"1.20.1","loaderType":"Unknown"}})");
    // Both files must exist before this refresh, which brings the instance into the map under id_.
    run(helpers::refresh_instances(handle(), false));
  }

  // Returns the progress reports since the fixture began, not since the last step, so a test that
  // runs two steps has to count both.
  std::vector<shell::EmittedEvent> progress_events() const {
    std::vector<shell::EmittedEvent> out;
    for (auto& event : shell_.recorder->events()) {
      if (event.event == "modpack-update:progress") out.push_back(event);
    }
    return out;
  }

  // Waiting consumes the handle, hence the move. The three endings stay apart: a task that did not
  // join, a step that succeeded, and a step that failed with its message.
  std::string outcome_of(runtime::JoinHandle<utils::Result<void, utils::OlvexError>> step) {
    auto joined = std::move(step).wait();
    EXPECT_TRUE(joined);
    if (!joined) return "<not joined>";
    return *joined ? "ok" : joined->error().message;
  }
  std::string run_step() { return outcome_of(shell_.runtime->spawn(prepare_install_client(context_))); }

  const std::string id_ = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";
  fs::path folder_;
  std::shared_ptr<SharedClientGroup> group_ = std::make_shared<SharedClientGroup>();
  ModpackJobContext context_;
};

TEST_F(InstallClientTest, AGroupAlreadyDoneEndsTheWaitAtOnceWithoutAProgressReport) {
  finish_client_group(*group_, ClientGroupOutcome::failed("CLIENT_DOWNLOAD_FAILED"));
  EXPECT_EQ(run_step(), "CLIENT_DOWNLOAD_FAILED");
  // The outcome changes once: a later "ready" does not undo the failure.
  finish_client_group(*group_, ClientGroupOutcome::ready());
  EXPECT_EQ(run_step(), "CLIENT_DOWNLOAD_FAILED");
  EXPECT_TRUE(progress_events().empty());

  auto ready = std::make_shared<SharedClientGroup>();
  finish_client_group(*ready, ClientGroupOutcome::ready());
  // The first group is settled as failed for good, so success needs a new one.
  context_.client_group = ready;
  EXPECT_EQ(run_step(), "ok");
  EXPECT_TRUE(progress_events().empty());
}

TEST_F(InstallClientTest, APendingGroupIsReportedAndWaitedFor) {
  context_.stage_tasks = tasks::ModpackTaskHandles{};
  // Spaces, brackets and the question mark have to reach the payload unchanged.
  context_.stage_tasks->group = "modpack-install?pack [x]@1";
  auto step = shell_.runtime->spawn(prepare_install_client(context_));
  // The report is the sign that the step has reached its wait. Finishing the group before that
  // would test the path without a wait instead.
  ASSERT_TRUE(shell::test::eventually([&] { return !progress_events().empty(); }));
  const auto events = progress_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, std::optional<std::string>("main"));
  EXPECT_EQ(json::to_compact_string(events[0].payload),
            R"({"instanceId":")" + id_ +
                R"(","group":"modpack-install?pack [x]@1","stage":"waitingClient","done":0,"total":1,"bytesDone":0,"bytesTotal":0})");
  // One report does not end the step; it stays pending until the group is finished below.
  EXPECT_FALSE(step.is_finished());
  finish_client_group(*group_, ClientGroupOutcome::ready());
  EXPECT_EQ(outcome_of(std::move(step)), "ok");
}

TEST_F(InstallClientTest, CancellingTheInstallEndsTheWaitButAReadyGroupComesFirst) {
  auto task = std::make_shared<InstallCancelCell>();
  // The context holds no cancel cell. The step finds it through this registration, which is keyed
  // by the instance id.
  InstallTaskRegistration registered(id_, task);
  const std::string before = read_text(folder_ / "olvexcfg.json");
  // With a loader to record, a step that ran on after the cancel would rewrite the origin, so the
  // unchanged bytes below prove that it stopped before the write.
  context_.pack_loader = ModLoaderType::Fabric;

  auto step = shell_.runtime->spawn(prepare_install_client(context_));
  ASSERT_TRUE(shell::test::eventually([&] { return !progress_events().empty(); }));
  EXPECT_TRUE(request_install_cancel(*task));
  EXPECT_EQ(outcome_of(std::move(step)), "MODPACK_INSTALL_INTERRUPTED");
  EXPECT_EQ(read_text(folder_ / "olvexcfg.json"), before);

  // Both happen before the step looks again: the outcome is checked first.
  auto again = std::make_shared<InstallCancelCell>();
  InstallTaskRegistration replaced(id_, again);
  auto group = std::make_shared<SharedClientGroup>();
  context_.client_group = group;
  auto second = shell_.runtime->spawn(prepare_install_client(context_));
  // The recorder still holds the first step's report, so the second step is waiting once there are
  // two.
  ASSERT_TRUE(shell::test::eventually([&] { return progress_events().size() == 2; }));
  {
    // The inner scope releases the lock before the group is finished. Setting the state directly
    // wakes nobody, so the step first wakes for the finished group and then finds both facts true
    // at once.
    auto state = again->state.lock();
    ASSERT_TRUE(state);
    **state = InstallCancelState::CancelRequested;  // set without waking anyone
  }
  finish_client_group(*group, ClientGroupOutcome::ready());
  EXPECT_EQ(outcome_of(std::move(second)), "ok");
}

TEST_F(InstallClientTest, ThePacksLoaderGoesIntoTheOriginOfTheFileAndTheMap) {
  finish_client_group(*group_, ClientGroupOutcome::ready());
  context_.pack_loader = ModLoaderType::NeoForge;
  EXPECT_EQ(run_step(), "ok");
  // The file and the map are separate copies of the record, and a step that updated only one would
  // leave them in disagreement.
  EXPECT_EQ(stored_record(folder_).origin->loader_type, ModLoaderType::NeoForge);
  EXPECT_EQ(map().at(id_).origin->loader_type, ModLoaderType::NeoForge);
}

TEST_F(InstallClientTest, WithoutALoaderKindOrAnOriginTheFileStaysAsItIs) {
  finish_client_group(*group_, ClientGroupOutcome::ready());
  // A rewrite that replaces the file gives it a new inode even when the bytes are equal, which a
  // comparison of the text would miss.
  const ino_t unified = inode_of(folder_ / "olvexcfg.json");
  EXPECT_EQ(run_step(), "ok");
  EXPECT_EQ(inode_of(folder_ / "olvexcfg.json"), unified);

  Instance record = stored_record(folder_);
  record.origin.reset();
  write_text(folder_ / "olvexcfg.json", codec::encode_pretty(record).value());
  // The refresh removes the origin from the map as well. The bytes are read only after it, so the
  // comparison covers the step alone.
  run(helpers::refresh_instances(handle(), false));
  const std::string bytes = read_text(folder_ / "olvexcfg.json");
  context_.pack_loader = ModLoaderType::Forge;
  // A known loader does not create an origin where there is none, neither in the file nor in the
  // map.
  EXPECT_EQ(run_step(), "ok");
  EXPECT_EQ(read_text(folder_ / "olvexcfg.json"), bytes);
  EXPECT_FALSE(map().at(id_).origin);
}

TEST_F(InstallClientTest, ARunningGameOrAMissingInstanceFailsTheStep) {
  finish_client_group(*group_, ClientGroupOutcome::ready());
  RunningGameCheck check;
  check.with_launching_states = [this](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    // This test's own process stands in for the game.
    const LaunchingEntry entries[] = {{id_, static_cast<std::uint32_t>(::getpid()), 0}};
    visit(entries);
    return utils::ok;
  };
  handle().manage(std::move(check));
  // A folder added meanwhile is in the refreshed map even though the step fails.
  write_instance_folder(tmp_ / "Main", "later", R"({"id":"later","clientVersion":"1.20.1"})");
  // The group is already finished, so the refusal comes from the running check and not from the
  // wait.
  EXPECT_EQ(run_step(), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(by_name("later").name, "later");

  context_.instance_id = "00000000-0000-4000-8000-000000000000";
  context_.pack_loader = ModLoaderType::Quilt;
  // The running entry belongs to id_, not to this id, so the failure is the missing instance and
  // not the running game.
  EXPECT_EQ(run_step(), "INSTANCE_NOT_FOUND_BY_ID");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
