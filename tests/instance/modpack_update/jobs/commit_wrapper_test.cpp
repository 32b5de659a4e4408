// The steps every commit caller runs around the commit: what keeps the commit from starting
// (another holder of the update lock, a running game, a recovery that fails, a remote modpack
// that must not be written or cannot be fetched), the clean-up after a commit that failed with
// and without its journal left behind, the file-source checks of a remote modpack, and the
// group answer of the long commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/commit_scene.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "runtime/runtime.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using apply::testing::CommitScene;
using apply::testing::FakeApplyHost;
using apply::testing::workspace_marks;

// Drives run_prepared_update to its end through wrapped_commit, on a CommitScene whose downloads
// are served by a FakeApplyHost. The tests of refused or failed commits take a snapshot of the
// scene first and compare it afterwards, so a commit that did not succeed must leave the old tree
// or one that the next run can restore. Failures come from the host's fail_ fields, from files or
// input altered beforehand, or from HookedFileOps that answer chosen steps with an errno. The
// runtime is created on first use and shared by the tests.
runtime::Runtime& wrapper_runtime() {
  static auto runtime = runtime::Runtime::create().value();
  return *runtime;
}

// Flattens two layers of result into one string: the outer one fails when the task itself did not
// finish, the inner one carries the commit's own error. block_on waits for the end, so the caller
// can inspect the disk right away, and host, input and ops only need to live as long as this call.
std::string wrapped_commit(apply::ApplyHost& host, const apply::CommitInput& input,
                           utils::FileOps& ops = utils::system_file_ops()) {
  auto joined = wrapper_runtime().block_on(run_prepared_update(host, input, ops));
  if (!joined) return "the wrapper's task failed";
  return *joined ? "<success>" : joined->error();
}

TEST(CommitWrapperTest, NothingIsFetchedWhenTheCommitMayNotStart) {
  struct Case {
    const char* what;
    std::function<void(CommitScene&, FakeApplyHost&)> set_up;
    std::string expected;  // the error, or a prefix of it ending in "*"
  };
  // Lives outside the table because the guard must outlast set_up and still be held while the
  // commit runs.
  std::optional<UpdateLockGuard> held;
  const std::vector<Case> cases = {
      {"another operation holds the update lock",
       [&held](CommitScene& scene, FakeApplyHost&) { held.emplace(lock_instance_for_update(scene.instance()).value()); },
       "MODPACK_UPDATE_BUSY"},
      {"the game runs", [](CommitScene&, FakeApplyHost& host) { host.fail_ensure_not_running = "MODPACK_UPDATE_RUNNING"; },
       "MODPACK_UPDATE_RUNNING"},
      {"the interrupted update cannot be recovered",
       [](CommitScene& scene, FakeApplyHost&) {
         // This text does not parse as JSON, so recovery fails on it. The case fixes no wording
         // for the error and accepts any.
         modpack_update::testing::write(scene.instance() / ".olvex-update/journal.json", "{not a journal");
       },
       "*"},
      {"a file can only be read from the archive by ranges",
       [](CommitScene& scene, FakeApplyHost&) {
         scene.input.remote_files[0].source.value = StoredFileSource::Listed{"overrides/x", true};
       },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a file would land in the update workspace",
       [](CommitScene& scene, FakeApplyHost&) { scene.input.remote_files[0].path = ".olvex-update/release.json"; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a component file can only be read by ranges",
       [](CommitScene& scene, FakeApplyHost&) {
         // The remote files keep their fetchable sources and only the component pack's copy
         // becomes Listed, so the refusal must come from checking the pack's files as well.
         StoredComponentPack pack;
         pack.files.push_back(scene.input.remote_files[0]);
         pack.files[0].path = "patches/net.minecraft.json";
         pack.files[0].source.value = StoredFileSource::Listed{"patches/net.minecraft.json", true};
         scene.input.components = std::move(pack);
       },
       "MODPACK_UPDATE_REMOTE_INVALID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommitScene scene;
    FakeApplyHost host;
    scene.serve_downloads(host);
    c.set_up(scene, host);
    // Taken after set_up, so that what the case itself placed on disk, such as the unreadable
    // journal, counts as the state to be kept.
    const auto before = scene.state();
    const std::string error = wrapped_commit(host, scene.input);
    // Releases the lock while its scene still exists; the guard would otherwise outlive the
    // instance folder it was taken for.
    held.reset();
    if (c.expected == "*") {
      EXPECT_NE(error, "<success>");
    } else {
      EXPECT_EQ(error, c.expected);
    }
    EXPECT_TRUE(host.calls().downloads.empty());
    EXPECT_EQ(host.calls().begin_commit, 0u);
    EXPECT_EQ(apply::testing::tree_diff(scene.state(), before), "");
  }
}

TEST(CommitWrapperTest, ACommittedUpdateReleasesTheLock) {
  CommitScene scene;
  FakeApplyHost host;
  scene.serve_downloads(host);
  EXPECT_EQ(wrapped_commit(host, scene.input), "<success>");
  // After success no live journal is left in the workspace: the backup stays under last-backup,
  // with the journal inside it.
  EXPECT_EQ(workspace_marks(scene.instance()), "last-backup last-backup/journal.json ");
  // Taking the lock answers MODPACK_UPDATE_BUSY to a commit while another guard is held, so
  // success here means the wrapper let go of its own.
  EXPECT_TRUE(lock_instance_for_update(scene.instance()));
}

// The journal is never written: the meta copies already in "backup" serve no one and go.
TEST(CommitWrapperTest, ABackupWithoutItsJournalIsRemoved) {
  CommitScene scene;
  FakeApplyHost host;
  scene.serve_downloads(host);
  const auto before = scene.state();
  // An errno returned from the hook makes that step fail, while nullopt lets it run on the real
  // files.
  test::HookedFileOps ops([](const test::FileStep& step) -> std::optional<int> {
    const bool journal = step.path.filename() == "journal.json.tmp" || step.target.filename() == "journal.json";
    // Only the rename fails, so the temporary journal can be written but never becomes
    // journal.json.
    if (step.kind == test::FileStep::Kind::Rename && journal) return EIO;
    return std::nullopt;
  });
  EXPECT_NE(wrapped_commit(host, scene.input, ops), "<success>");
  // Shows that the failure came after the commit had begun and not from one of the earlier checks,
  // which leave this count at 0.
  EXPECT_EQ(host.calls().begin_commit, 1u);
  EXPECT_FALSE(fs::exists(backup_dir(scene.instance())));
  EXPECT_FALSE(fs::exists(scene.instance() / ".olvex-update/journal.json"));
  EXPECT_EQ(apply::testing::tree_diff(scene.state(), before), "");
  EXPECT_TRUE(lock_instance_for_update(scene.instance()));
}

// The records cannot be written and the undo cannot run either: the journal and the backup
// stay for the next recovery, which then gives the old instance back. A journal that can no
// longer be read keeps its backup as well: it may hold the only copy of the replaced files.
TEST(CommitWrapperTest, AJournalLeftByAFailedUndoKeepsItsBackup) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged journal" : "intact journal");
    CommitScene scene;
    FakeApplyHost host;
    scene.serve_downloads(host);
    const auto before = scene.state();
    const fs::path journal = scene.instance() / ".olvex-update/journal.json";
    // The release record after the commit, not its backup copy.
    const fs::path release = scene.instance() / ".olvex-update/release.json";
    // Works as a latch: the first write of the release record sets it, and from then on each step
    // fails, including those of the undo. Failing that single write alone would let the undo
    // succeed and leave no journal to examine.
    bool broken = false;
    test::HookedFileOps ops([&](const test::FileStep& step) -> std::optional<int> {
      // Matches the record itself as a target, or a temporary file beside it whose name starts
      // with "release.json.". Comparing the parent folder keeps the copy in the backup folder from
      // tripping the latch too early.
      const bool writes_release = step.target == release || (step.path.parent_path() == release.parent_path() &&
                                                              step.path.filename().string().starts_with("release.json."));
      if (!broken && writes_release) {
        broken = true;
        // Cuts the journal off in the middle of its JSON before the failing step returns, so the
        // undo already meets the damaged text. The write bypasses the hooked operations and is not
        // stopped by them.
        if (damaged) modpack_update::testing::write(journal, "{\"state\":");
      }
      if (broken) return EIO;
      return std::nullopt;
    });
    const std::string error = wrapped_commit(host, scene.input, ops);
    EXPECT_NE(error.find("; rollback failed: "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(backup_dir(scene.instance())));
    EXPECT_TRUE(fs::is_regular_file(journal));
    // A damaged journal cannot lead a recovery, so this round ends with the check that both
    // journal and backup are still there.
    if (damaged) continue;

    FakeApplyHost next;
    // Recovery runs before the downloads, so a failing download stops this second run after the
    // old instance is back and before a new commit changes it. The comparison below therefore sees
    // the work of the recovery alone.
    next.fail_download = "stop here";
    EXPECT_EQ(wrapped_commit(next, scene.input), "stop here");
    EXPECT_EQ(apply::testing::tree_diff(scene.state(), before), "");
  }
}

TEST(CommitWrapperTest, FileSourceChecksOfARemoteModpack) {
  test::TempDir dir{"olvex-remote-sources"};
  const fs::path cached_copy = dir.path() / "copy";
  modpack_update::testing::write(cached_copy, "12345");
  fs::create_directories(dir.path() / "folder");
  using Source = decltype(StoredFileSource{}.value);
  // The default size of 5 is the length of "12345" in the cached copy, so the same path with size
  // 6 stands for a file whose content no longer fits its key.
  auto file = [](Source source, std::uint64_t size = 5) {
    return StoredRemoteFile{"mods/a.jar", FileKey{std::string(40, 'a'), size}, StoredFileSource{std::move(source)},
                            false, false};
  };
  const StoredRemoteFile download = file(StoredFileSource::Pack{7});
  const StoredRemoteFile listed = file(StoredFileSource::Listed{"overrides/mods/a.jar", true});
  const StoredRemoteFile cached = file(StoredFileSource::Cached{cached_copy});
  const StoredRemoteFile cached_other_size = file(StoredFileSource::Cached{cached_copy}, 6);
  const StoredRemoteFile cached_missing = file(StoredFileSource::Cached{dir.path() / "gone"});
  struct Case {
    const char* what;
    std::vector<StoredRemoteFile> files;
    std::optional<std::vector<StoredRemoteFile>> pack_files;
    bool listed;
    bool present;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing", {}, std::nullopt, false, true},
           {"fetchable and cached files", {download, cached}, std::vector<StoredRemoteFile>{cached}, false, true},
           {"a listed file", {download, listed}, std::nullopt, true, true},
           {"a listed component file", {download}, std::vector<StoredRemoteFile>{listed}, true, true},
           {"a cached file of another size", {cached, cached_other_size}, std::nullopt, false, false},
           {"a missing cached file", {cached_missing}, std::nullopt, false, false},
           {"a missing cached component file", {cached}, std::vector<StoredRemoteFile>{cached_missing}, false, false},
       }) {
    StoredRemoteModpack remote;
    remote.files = c.files;
    if (c.pack_files) {
      remote.component_pack.emplace();
      remote.component_pack->files = *c.pack_files;
    }
    // Both checks look at the remote files and at the component pack's files, and one matching
    // entry decides: a good cached file next to one of the wrong size still gives false. Sources
    // that are not Cached do not count as missing, so the listed rows remain present.
    EXPECT_EQ(remote_has_listed_file(remote), c.listed) << c.what;
    EXPECT_EQ(cached_sources_present(remote), c.present) << c.what;
  }
}

// The quotes inside the group name must come out escaped and no spaces may appear around the
// colon, since the whole text is compared.
TEST(CommitWrapperTest, GroupAnswerIsOneCompactMember) {
  EXPECT_EQ(serialize_group_result("modpack-update?Pack \"2\" [id]@17"),
            R"({"group":"modpack-update?Pack \"2\" [id]@17"})");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
