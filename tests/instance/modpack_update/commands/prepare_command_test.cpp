// The prepare command on a linked Modrinth instance of the fixture game directory, whose next
// release is an archive served with ranges by a loopback server: fresh plans from range reads,
// the plan cache reused while nothing it was made from changed, the newest preparation winning,
// the cancel command, the refusals, and the recovery and leftovers around a preparation.

#include "instance/modpack_update/commands/prepare_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/jobs/prepare_planning.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/range_pack_fixture.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/prepare_registry.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/clock.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/http/test_server.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// Runs the prepare command from request to answer: the fixture writes two files with a baseline
// that records them unmodified, then offers the next release through a counting lookup and a
// loopback archive server. Answers are judged by plan hash or error text, side effects by the
// cache file's stamp, the number of archive requests and the leftover folders. Atomic switches
// steer the lookup while a preparation runs in the background. The last test leaves the command
// out and checks the fast-forward rule on plans built by hand.
const std::string kPrepareId(test::kFixtureFabric.id);

// A file that cannot be opened reads as an empty string, not as an error.
std::string prepare_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's bytes and its modification time: a rewrite shows in one or the other.
struct PrepareFileStamp {
  std::string bytes;
  fs::file_time_type written;
  friend bool operator==(const PrepareFileStamp&, const PrepareFileStamp&) = default;
};

// Builds the state each test starts from: an instance at v1 that matches its baseline, an offered
// v2 and no stored plan.
class PrepareCommandTest : public helpers::testing::InstanceAppTest {
 protected:
  PrepareCommandTest() {
    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    // The link is written before the refresh below, so that the scan loads an instance that
    // already follows the pack.
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_, "pack"));
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", games}); });
    run(helpers::refresh_instances(handle(), false));

    testing::write(instance_ / "config/a.txt", "alpha\n");
    testing::write(instance_ / "mods/m.jar", "jar one");
    // Hashes and sizes come from the same texts written above (6 and 7 bytes), so both files count
    // as unchanged until a test edits one.
    ModpackBaseline baseline = refresh_baseline_files(
        {OriginPlatform::Modrinth, "pack", "v1"}, {ModLoaderType::Fabric, "0.15.11"},
        {{"config/a.txt", testing::key_of("alpha\n").sha1, 6, false, BaselineFileState::Managed},
         {"mods/m.jar", testing::key_of("jar one").sha1, 7, false, BaselineFileState::Managed}});
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));

    // The release keeps a.txt, adds b.txt and drops the jar.
    const std::string archive = testing::python_zip(tmp_.path() / "zip", {{"modrinth.index.json", testing::kModrinthIndex},
                                                                          {"overrides/config/a.txt", "alpha\n"},
                                                                          {"overrides/config/b.txt", "beta\n"}});
    archive_sha1_ = testing::key_of(archive).sha1;
    server_.route("/pack.zip", test::http::static_file(archive));

    testing::install_fake_manifest_parser(handle());
    // Lists no downloads, so the release consists of what lies under "overrides" in the archive.
    // Game version and loader agree with the baseline, which keeps a loader change out of the
    // plan.
    handle().manage(PreviewDownloadLister{
        [](shell::AppHandle, const helpers::modpack::ModpackManifest&, fs::path, InstanceOrigin)
            -> boost::asio::awaitable<utils::Result<sources::ArchiveListing, utils::OlvexError>> {
          sources::ArchiveListing downloads;
          downloads.game_version = "1.20.1";
          downloads.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
          downloads.override_folders = {"overrides"};
          co_return downloads;
        }});
    handle().manage(sources::PlatformUpdateLookup{
        [this](shell::AppHandle, InstanceOrigin, OtherResourceSource)
            -> boost::asio::awaitable<sources::PlatformUpdateResult> {
          // Counted before the stall, so a test can see that a preparation has reached the lookup
          // while it is still waiting there.
          ++lookups_;
          // The exchange makes the stall work once: the preparation that takes it hangs, and the
          // next one passes. A test has to set the flag again for another stall.
          if (stall_.exchange(false)) co_await runtime::real_sleeper().sleep(std::chrono::hours(24));
          // An empty optional means no newer release, which the command answers with
          // MODPACK_UPDATE_STALE.
          if (!offer_) co_return std::optional<sources::UpdateSource>();
          co_return std::optional<sources::UpdateSource>(sources::UpdateSource{
              "v2", "Pack 2.0", sources::UpdateSource::Archive{server_.url("/pack.zip"), archive_sha1_}});
        }});
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    handle().manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
  }

  // The plan, or the error text.
  std::pair<bool, json::Value> prepare(std::optional<std::vector<std::string>> choice = std::nullopt) {
    auto answered = run(prepare_modpack_update(handle(), kPrepareId, std::move(choice)));
    if (!answered) return {false, json::Value(answered.error().message)};
    return {true, std::move(*answered)};
  }
  // Also serves as a check: an error answer fails the test here, so tests call it and ignore the
  // result when they only need a plan to have come back.
  std::string plan_hash_of(const std::pair<bool, json::Value>& answer) {
    EXPECT_TRUE(answer.first) << json::to_compact_string(answer.second);
    const json::Value* hash = answer.first ? answer.second.find("planHash") : nullptr;
    return hash != nullptr && hash->is_string() ? hash->as_string() : "<no plan>";
  }
  // The counterpart for refusals: a plan fails the test here, and its JSON is returned so that the
  // mismatch can be read.
  std::string error_of(const std::pair<bool, json::Value>& answer) {
    EXPECT_FALSE(answer.first) << json::to_compact_string(answer.second);
    return answer.second.is_string() ? answer.second.as_string() : json::to_compact_string(answer.second);
  }
  // Returns without waiting, so the test can start a second preparation or cancel while this one
  // runs. The handle goes to outcome_of.
  runtime::JoinHandle<utils::Result<json::Value, utils::OlvexError>> start_prepare() {
    return shell_.runtime->spawn(prepare_modpack_update(handle(), kPrepareId, std::nullopt));
  }
  // Takes the handle by value because waiting consumes it. The results are unpacked in order: the
  // join, the command's own result, then the plan, whose hash gets a prefix to keep it apart from
  // error texts.
  static std::string outcome_of(runtime::JoinHandle<utils::Result<json::Value, utils::OlvexError>> command) {
    auto joined = std::move(command).wait();
    if (!joined) return "<not joined>";
    if (!*joined) return joined->error().message;
    const json::Value* hash = (*joined)->find("planHash");
    return hash != nullptr && hash->is_string() ? "plan " + hash->as_string() : "<no plan hash>";
  }

  fs::path workspace() const { return instance_ / ".olvex-update"; }
  fs::path cache_file() const { return workspace() / "plan-cache.json"; }
  // Needs an existing cache file: last_write_time throws when there is none.
  PrepareFileStamp cache_stamp() const { return {prepare_file_bytes(cache_file()), fs::last_write_time(cache_file())}; }
  // Counts requests for the archive. An unchanged number between two preparations shows that the
  // second did not read the release again.
  std::size_t archive_reads() const { return server_.request_count("/pack.zip"); }
  void put_leftovers() {
    testing::write(workspace() / "remote-preview/config/a.txt", "old preview");
    testing::write(workspace() / "base-recovery-1234/x", "old base");
  }
  // Asks for both folders, while leftovers_gone asks for neither. The two are not opposites, so a
  // half-finished cleanup fails either check.
  bool leftovers_present() const {
    return fs::exists(workspace() / "remote-preview") && fs::exists(workspace() / "base-recovery-1234");
  }
  bool leftovers_gone() const {
    return !fs::exists(workspace() / "remote-preview") && !fs::exists(workspace() / "base-recovery-1234");
  }
  // Later writes get a later stamp even on a coarse clock.
  static void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  fs::path instance_;
  std::string archive_sha1_;
  test::http::TestServer server_;
  // Atomic because the test's thread reads and resets it while a spawned preparation may be in the
  // lookup.
  std::atomic<int> lookups_{0};
  std::atomic<bool> stall_{false};
  std::atomic<bool> offer_{true};
};

TEST_F(PrepareCommandTest, AFreshPlanIsStoredAndAnsweredAgainUntilAListedFileChanges) {
  put_leftovers();
  const auto first = prepare();
  const std::string hash = plan_hash_of(first);
  EXPECT_EQ(first.second.find("fromVersionId")->as_string(), "v1");
  EXPECT_EQ(first.second.find("toVersionId")->as_string(), "v2");
  EXPECT_EQ(first.second.find("toLabel")->as_string(), "Pack 2.0");
  // The release adds b.txt, and an added file alone is enough to rule out a fast-forward.
  EXPECT_FALSE(first.second.find("fastForward")->as_bool());
  EXPECT_GT(archive_reads(), 0U);
  EXPECT_TRUE(leftovers_gone());

  const std::optional<PlanCache> stored = read_plan_cache(instance_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->to_version_id, "v2");
  EXPECT_EQ(stored->from_version_id, "v1");
  // The list joins both sides: a.txt is in each, b.txt only in the release and m.jar only in the
  // baseline. A later change to one of these makes the stored plan unusable.
  EXPECT_EQ(stored->paths, (std::vector<std::string>{"config/a.txt", "config/b.txt", "mods/m.jar"}));
  EXPECT_EQ(stored->plan.plan_hash, hash);

  // Nothing changed, or only a file the plan does not depend on: the stored plan, the cache
  // left as it was, no archive read, the leftovers of earlier runs kept.
  const PrepareFileStamp before = cache_stamp();
  const std::size_t reads = archive_reads();
  // Put back as a probe: only planning afresh clears these folders, so their survival shows that
  // the stored plan was used.
  put_leftovers();
  let_the_clock_move();
  EXPECT_EQ(plan_hash_of(prepare()), hash);
  testing::write(instance_ / "notes.txt", "mine");
  EXPECT_EQ(plan_hash_of(prepare()), hash);
  EXPECT_EQ(cache_stamp(), before);
  EXPECT_EQ(archive_reads(), reads);
  EXPECT_TRUE(leftovers_present());

  // A listed file edited (the jar the release drops): planned afresh, now as a conflict.
  testing::write(instance_ / "mods/m.jar", "jar one, edited");
  const auto edited = prepare();
  // The jar no longer has the hash its baseline entry records, so dropping it is no longer a plain
  // retirement and the plan's hash changes.
  EXPECT_NE(plan_hash_of(edited), hash);
  EXPECT_NE(cache_stamp(), before);
  EXPECT_TRUE(leftovers_gone());
  EXPECT_EQ(read_plan_cache(instance_)->plan.plan_hash, plan_hash_of(edited));
}

TEST_F(PrepareCommandTest, OneOptionalChoiceInAnyOrderSharesOneStoredPlan) {
  // Sorting and removing duplicates turns b, a, a into a, b. No choice at all becomes an empty
  // list, so both forms compare equal to a stored choice.
  EXPECT_EQ(normalized_optional_choice(std::vector<std::string>{"b", "a", "a"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(normalized_optional_choice(std::nullopt), std::vector<std::string>());

  plan_hash_of(prepare(std::vector<std::string>{"a"}));
  EXPECT_EQ(read_plan_cache(instance_)->optional_choice, std::vector<std::string>{"a"});
  const PrepareFileStamp for_a = cache_stamp();
  let_the_clock_move();
  // Normalized to a, b, this differs from the stored a, so it is planned again. The one cache file
  // now holds this choice in place of the earlier one.
  plan_hash_of(prepare(std::vector<std::string>{"b", "a", "a"}));
  EXPECT_NE(cache_stamp(), for_a);
  EXPECT_EQ(read_plan_cache(instance_)->optional_choice, (std::vector<std::string>{"a", "b"}));
  const PrepareFileStamp for_ab = cache_stamp();
  let_the_clock_move();
  plan_hash_of(prepare(std::vector<std::string>{"a", "b"}));
  // The same two names in another order match the stored choice, so the file is not even
  // rewritten.
  EXPECT_EQ(cache_stamp(), for_ab);
}

TEST_F(PrepareCommandTest, TheNewestPreparationWinsAndACancelStopsOneAtOnce) {
  // The first preparation waits on a lookup that never answers; the second one stops it.
  stall_ = true;
  auto first = start_prepare();
  // Both conditions are needed: the first preparation must be registered and already waiting in
  // the lookup, or the second might not find it there to stop.
  ASSERT_TRUE(test::eventually([&] { return lookups_ == 1 && has_prepare_task(kPrepareId); }));
  const auto second = prepare();
  EXPECT_EQ(outcome_of(std::move(first)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  plan_hash_of(second);
  // The winner must clean up after itself too: neither its task nor its job registration may
  // outlive the answer.
  EXPECT_FALSE(has_prepare_task(kPrepareId));
  EXPECT_FALSE(is_instance_job_registered(instance_));

  // The cancel command with nothing running changes nothing; with a stalled one it answers
  // that one at once and frees the instance.
  cancel_modpack_update_prepare(kPrepareId);
  EXPECT_FALSE(has_prepare_task(kPrepareId));
  stall_ = true;
  // Back to zero because the two preparations above each made a lookup, and the wait below looks
  // for exactly one.
  lookups_ = 0;
  auto stalled = start_prepare();
  ASSERT_TRUE(test::eventually([&] { return lookups_ == 1 && has_prepare_task(kPrepareId); }));
  cancel_modpack_update_prepare(kPrepareId);
  EXPECT_EQ(outcome_of(std::move(stalled)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  EXPECT_FALSE(has_prepare_task(kPrepareId));
  // Polled, unlike the task check above, because the cancelled command answers at once while its
  // job may take a moment longer to let go of the instance.
  EXPECT_TRUE(test::eventually([&] { return !is_instance_job_registered(instance_); }));
}

TEST_F(PrepareCommandTest, WhatTheInstanceIsBusyWithRefusesAPreparationBeforeAnyLookup) {
  struct Case {
    const char* what;
    // Returns what keeps the instance busy. A shared_ptr<void> remembers how to destroy what it
    // was made from, so one type can hold a registration, a lock or a cleanup step.
    std::function<std::shared_ptr<void>()> hold;
    std::string expected;
  };
  // A local copy that the lambdas capture by value, so that the deleter below owns its path.
  const fs::path instance = instance_;
  const std::vector<Case> cases = {
      {"an apply registered",
       [instance] {
         return std::make_shared<InstanceJobRegistration>(register_exclusive_instance_job(instance).value());
       },
       "MODPACK_UPDATE_BUSY"},
      {"the update lock held",
       [instance] { return std::make_shared<UpdateLockGuard>(lock_instance_for_update(instance).value()); },
       "MODPACK_UPDATE_BUSY"},
      {"an unfinished campus install",
       [instance] {
         CampusInstallRecord record;
         record.instance_id = kPrepareId;
         record.phase = "installing";
         EXPECT_TRUE(write_campus_install_record(instance, record));
         // Holds no object, only a deleter. It still runs for a null pointer when the last copy
         // goes, which removes the record at the end of the case.
         return std::shared_ptr<void>(nullptr, [instance](void*) { fs::remove(campus_install_record_path(instance)); });
       },
       "MODPACK_INSTALL_INTERRUPTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lookups_ = 0;
    // Kept until the end of the loop body, so the obstacle is in place for the whole preparation
    // and gone before the next case.
    const auto held = c.hold();
    EXPECT_EQ(error_of(prepare()), c.expected);
    // Zero lookups show that the refusal came before the platform was asked.
    EXPECT_EQ(lookups_.load(), 0);
    EXPECT_FALSE(has_prepare_task(kPrepareId));
  }
  // Nothing it refused for was left behind: the next preparation plans.
  EXPECT_FALSE(is_instance_job_registered(instance_));
  plan_hash_of(prepare());

  // An instance that follows no modpack has nothing to prepare.
  auto unlinked = run(prepare_modpack_update(handle(), std::string(test::kFixtureVanilla.id), std::nullopt));
  EXPECT_EQ(unlinked ? std::string("<a plan>") : unlinked.error().message, "MODPACK_UPDATE_UNSUPPORTED");
  offer_ = false;
  // A plan was stored just above, yet the answer is an error: the lookup still runs, and its empty
  // result counts for more than the cache.
  EXPECT_EQ(error_of(prepare()), "MODPACK_UPDATE_STALE");
}

TEST_F(PrepareCommandTest, ARecoveryThatTakesBackAnInterruptedUpdateDropsTheStoredPlan) {
  plan_hash_of(prepare());
  ASSERT_TRUE(fs::exists(cache_file()));
  // Saved so that it can be written back after the scenario is set up and again after its commit.
  // The preparation then still finds the baseline of v1.
  const std::string baseline = prepare_file_bytes(instance_ / "olvex-modpack-baseline.json");
  testing::UpdateScenario update(instance_);
  testing::write(instance_ / "olvex-modpack-baseline.json", baseline);
  update.commit();
  testing::write(instance_ / "olvex-modpack-baseline.json", baseline);

  // No newer release now: the answer comes after the recovery, which removed the cache.
  offer_ = false;
  EXPECT_EQ(error_of(prepare()), "MODPACK_UPDATE_STALE");
  // The command answers with an error, but the recovery before it has finished: the journal is
  // gone, and with it the plan made before the interrupted update.
  EXPECT_FALSE(fs::exists(workspace() / "journal.json"));
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(PrepareCommandTest, APlanCacheThatCannotBeWrittenLeavesTheOldOneAndStillAnswers) {
  const std::string hash = plan_hash_of(prepare());
  const PrepareFileStamp before = cache_stamp();
  // A folder where the temporary file must go.
  testing::write(workspace() / "plan-cache.json.tmp/blocker", "x");
  // The edit makes the stored plan unusable, which forces a new plan and with it an attempt to
  // write the cache.
  testing::write(instance_ / "mods/m.jar", "jar one, edited");
  const auto edited = prepare();
  EXPECT_NE(plan_hash_of(edited), hash);
  // The new plan is answered although it could not be stored, and the old cache keeps both its
  // bytes and its time.
  EXPECT_EQ(cache_stamp(), before);
  // The stored plan no longer matches the files, so the next one plans again.
  fs::remove_all(workspace() / "plan-cache.json.tmp");
  // The files are the same as in the blocked run, so planning again gives the same hash. The stamp
  // below shows that this time the plan was stored.
  EXPECT_EQ(plan_hash_of(prepare()), plan_hash_of(edited));
  EXPECT_NE(cache_stamp(), before);
}

// Each case starts from an empty plan, which is itself a fast-forward, and most change one thing,
// so a wrong result points to the rule concerned.
TEST(PrepareFastForwardTest, OnlyRetirementsWithNothingElseToDoAreAFastForward) {
  const FileChange retire{"mods/old.jar", ChangeKind::Retire, std::nullopt, 3, false};
  // The same retirement with only the restored flag set, which is enough to end the fast-forward.
  FileChange restored_retire = retire;
  restored_retire.restored = true;
  const FileChange add{"mods/new.jar", ChangeKind::Add, FileKey{std::string(40, 'a'), 3}, std::nullopt, false};
  struct Case {
    const char* what;
    std::function<void(UpdatePlan&)> shape;
    bool fast_forward;
  };
  // Automatic merges are judged by kind: a retirement in auto_merged is allowed, an update there
  // is not. A conflict, a loader change, a reinstall or a component restore each rules it out even
  // without any file changes.
  const std::vector<Case> cases = {
      {"no changes at all", [](UpdatePlan&) {}, true},
      {"retirements only", [&](UpdatePlan& p) { p.changes = {retire, retire}; p.auto_merged = {retire}; }, true},
      {"a restored retirement", [&](UpdatePlan& p) { p.changes = {retire, restored_retire}; }, false},
      {"one added file", [&](UpdatePlan& p) { p.changes = {retire, add}; }, false},
      {"an automatic merge", [&](UpdatePlan& p) { p.auto_merged = {FileChange{"a.txt", ChangeKind::Update}}; }, false},
      {"a conflict", [](UpdatePlan& p) { p.conflicts = {Conflict{"a.txt"}}; }, false},
      {"a loader change",
       [](UpdatePlan& p) { p.loader_change = LoaderChange{{ModLoaderType::Fabric, "1"}, {ModLoaderType::Fabric, "2"}}; },
       false},
      {"a reinstall", [](UpdatePlan& p) { p.reinstall_required = true; }, false},
      {"a component restore", [](UpdatePlan& p) { p.restore_components = true; }, false},
  };
  for (const Case& c : cases) {
    UpdatePlan plan;
    c.shape(plan);
    EXPECT_EQ(is_fast_forward(plan), c.fast_forward) << c.what;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
