// The commit of a whole plan against the fake job host: what ends in the instance and the
// workspace, its progress and log lines, the checks that refuse before anything changes, the
// staging area resumed or reset, the rollback after a failure (and after a failed undo), the
// committed journal that cannot be written, and a commit stopped at each of its file steps
// that recovery brings back to the old or the new instance.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commit_scene.hpp"
#include "fake_apply_host.hpp"
#include "instance/modpack_update/apply/../test_files.hpp"
#include "instance/modpack_update/apply/published_baselines.hpp"
#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/sources/stale_parts.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "runtime/runtime.hpp"
#include "support/digest.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/hooked_file_ops.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using testing::CommitScene;
using testing::FakeApplyHost;
using testing::LogLines;
using testing::Tree;
using testing::tree_diff;
using testing::workspace_marks;

runtime::Runtime& test_runtime() {
  static auto runtime = runtime::Runtime::create().value();
  return *runtime;
}

// Blocks the test until the commit coroutine has ended on the shared runtime, so the tree can be
// compared right after the call. Two kinds of failure are folded into one answer: a task that
// itself failed gets the prefix "the commit task failed: ", so a test that expects an exact error
// code cannot take it for the commit's own refusal.
Done commit(ApplyHost& host, const CommitInput& input, utils::FileOps& ops = utils::system_file_ops()) {
  auto joined = test_runtime().block_on(modpack_update_commit(host, input, ops));
  if (!joined) return utils::fail(utils::OlvexError("the commit task failed: " + utils::OlvexError(joined.error()).message));
  return std::move(joined).value();
}

// Gives the bytes of a file or the target of a link. A folder's entry has no bytes and reads as an
// empty string, which is why folders are checked with contains() instead.
std::string text_at(const Tree& tree, const std::string& path) {
  auto found = tree.find(path);
  return found == tree.end() ? "<absent>" : found->second.bytes;
}

std::string error_of(const Done& done) { return done ? "<success>" : done.error().message; }

// Passes every step to the system, except those `refuse` picks: they fail with `error`.
class SelectiveFileOps final : public olvex::test::ForwardingFileOps {
 public:
  using Pick = std::function<bool(std::string_view step, const fs::path& path)>;
  // The error is an errno value. With the default EACCES the commit's answer starts with
  // FILE_INACCESSIBLE, which the tests below look for.
  SelectiveFileOps(Pick refuse, int error = EACCES) : refuse_(std::move(refuse)), error_(error) {}

  utils::Result<int, utils::IoError> create_new(const fs::path& path, mode_t mode) override {
    // The pick is asked before the system is touched, so a refused step leaves the disk as it was.
    // It is asked for each of the three kinds of step, so a pick that counts must test the step's
    // name before it counts.
    if (refuse_("create_new", path)) return utils::fail(refusal());
    return inner().create_new(path, mode);
  }
  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    // A rename is judged by its source, not by its destination: a pick for the backup folder
    // catches files leaving it and lets files moved into it pass.
    if (refuse_("rename", from)) return utils::fail(refusal());
    return inner().rename(from, to);
  }
  utils::Result<void, utils::IoError> remove(const fs::path& path) override {
    if (refuse_("remove", path)) return utils::fail(refusal());
    return inner().remove(path);
  }

 private:
  utils::IoError refusal() const { return utils::IoError::from_errno(error_); }
  Pick refuse_;
  int error_;
};

// Compares text without resolving anything. The added slash keeps a sibling such as "files2/x"
// from counting as being under "files", and the folder itself does not count either.
bool under(const fs::path& path, const fs::path& folder) {
  const std::string text = path.string();
  const std::string prefix = folder.string() + "/";
  return text.starts_with(prefix);
}

// Holds a cache installed for one scope. The destructor installs an empty one, so later tests run
// without it even when an ASSERT leaves the test early. It does not bring back a cache installed
// before, so two of these must not overlap.
struct InstalledCache {
  explicit InstalledCache(PublishedBaselinesCache cache) { install_published_baselines_cache(std::move(cache)); }
  ~InstalledCache() { install_published_baselines_cache({}); }
};

TEST(UpdateCommitTest, ThePlanIsCommittedWholeAndTheRestLeftAlone) {
  CommitScene scene;
  const Tree old_state = scene.state();
  const Tree unnamed = scene.unnamed();
  FakeApplyHost host;
  scene.serve_downloads(host);
  // The log lines are shared by the tests of this program, so they are cleared before a commit
  // whose lines are counted; otherwise lines of an earlier test would be counted too.
  LogLines::get().clear();
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");

  const Tree now = scene.state();
  EXPECT_EQ(text_at(now, "mods/update.jar"), "update-new");
  EXPECT_EQ(text_at(now, "config/cached.cfg"), "cached-new");
  EXPECT_EQ(text_at(now, "mods/remove.jar"), "<absent>");
  // Removing mods/remove.jar goes along with pruning the folder mods/sub, while mods, which still
  // holds files, has to stay.
  EXPECT_FALSE(now.contains("mods/sub"));
  EXPECT_TRUE(now.contains("mods"));
  EXPECT_EQ(text_at(now, "resourcepacks/new/deep/pack.zip"), "pack-new");
  // The new file arrives under its disabled name: it is staged as mods/late.jar but must not show
  // up under that name in the instance.
  EXPECT_EQ(text_at(now, "mods/late.jar.disabled"), "late-new");
  EXPECT_FALSE(now.contains("mods/late.jar"));
  EXPECT_EQ(text_at(now, "mods/on.jar.disabled"), "on");
  EXPECT_FALSE(now.contains("mods/on.jar"));
  EXPECT_EQ(text_at(now, "mods/off.jar"), "off");
  EXPECT_FALSE(now.contains("mods/off.jar.disabled"));
  EXPECT_EQ(text_at(now, "config/merged.toml"), "a = 2\n");
  EXPECT_NE(text_at(now, ".olvex-update/ignores.json").find("mods/unmanaged.jar"), std::string::npos);
  EXPECT_NE(text_at(now, ".olvex-update/optional.json").find("\"late\""), std::string::npos);
  EXPECT_NE(text_at(now, ".olvex-update/release.json").find("\"versionId\": \"v2\""), std::string::npos);
  EXPECT_NE(text_at(now, "olvex-modpack-baseline.json").find("\"v2\""), std::string::npos);
  // This file is backed up with the other metadata, yet its content must come out of the commit
  // unchanged.
  EXPECT_EQ(text_at(now, "olvexcfg.json"), text_at(old_state, "olvexcfg.json"));
  EXPECT_EQ(scene.unnamed(), unnamed);
  // A text baseline is stored under the SHA-1 of its own text, so the expected file name is
  // computed here from the text.
  EXPECT_TRUE(fs::is_regular_file(scene.instance() / ".olvex-update/base" / test::sha1_hex("a = 2\n")));
  EXPECT_EQ(workspace_marks(scene.instance()), "last-backup last-backup/journal.json ");

  auto journal = read_journal_file(last_backup_dir(scene.instance()) / "journal.json", scene.instance());
  ASSERT_TRUE(journal && *journal);
  EXPECT_EQ((*journal)->state, JournalState::Committed);
  EXPECT_EQ((*journal)->from_version, "v1");
  EXPECT_EQ((*journal)->to_version, "v2");
  EXPECT_EQ((*journal)->ops.size(), scene.input.changes.size());
  // The metadata files that existed before the commit, in this order. Their old content is in the
  // backup, from which an undo restores them.
  EXPECT_EQ((*journal)->meta_present, (std::vector<std::string>{"olvex-modpack-baseline.json", "olvexcfg.json",
                                                                "v.json", ".olvex-update/release.json"}));
  // The metadata files that did not exist before the commit but do after it. An undo has no copy
  // to put back for these and has to delete them, or the comparison with the old state at the end
  // of this test would fail.
  EXPECT_EQ((*journal)->meta_absent,
            (std::vector<std::string>{".olvex-update/ignores.json", ".olvex-update/optional.json"}));

  // Four singles: two downloads, two local copies; the merged text is not fetched.
  const auto progress = testing::progress_texts(host.progress());
  // Nine reports: one for locating, five for fetching (0 to 4 files done), one for applying and
  // two for finalizing. The 36 bytes are update-new and cached-new with 10 each plus pack-new and
  // late-new with 8 each.
  ASSERT_EQ(progress.size(), 9U);
  EXPECT_EQ(progress[0], "locating 0/1 0/0");
  EXPECT_EQ(progress[1], "fetching 0/4 0/36");
  // Only the file count is fixed for the reports in between. The files are fetched side by side
  // and differ in size, so the byte count after the first one may be 8 or 10.
  for (std::size_t i = 2; i <= 5; ++i) {
    EXPECT_TRUE(progress[i].starts_with("fetching " + std::to_string(i - 1) + "/4 ")) << progress[i];
  }
  EXPECT_EQ(progress[5], "fetching 4/4 36/36");
  EXPECT_EQ(std::vector<std::string>(progress.begin() + 6, progress.end()),
            (std::vector<std::string>{"applying 0/9 0/0", "finalizing 0/1 0/0", "finalizing 1/1 0/0"}));
  const auto download_lines = LogLines::get().with("modpack download fetch: ");
  // One line sums up the whole fetch. The check stops at the comma after the concurrency, and what
  // follows it is left open.
  ASSERT_EQ(download_lines.size(), 1U);
  EXPECT_NE(download_lines[0].find("modpack download fetch: 4 files, 36 bytes, 4 concurrent, "), std::string::npos);

  // The backup holds everything the commit replaced: undoing it gives the old instance back.
  ASSERT_TRUE(undo_update_journal(scene.instance(), last_backup_dir(scene.instance()), **journal));
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
}

TEST(UpdateCommitTest, AnEmptyChangeListStillBacksUpAndWritesTheRecords) {
  // The scene built with true has no changes to apply. The records still move to v2, so the backup
  // and the journal are needed for an undo just as in a full commit.
  CommitScene scene(true);
  FakeApplyHost host;
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
  EXPECT_EQ(testing::progress_texts(host.progress()),
            (std::vector<std::string>{"locating 0/1 0/0", "fetching 0/0 0/0", "applying 0/0 0/0", "finalizing 0/1 0/0",
                                      "finalizing 1/1 0/0"}));
  auto journal = read_journal_file(last_backup_dir(scene.instance()) / "journal.json", scene.instance());
  ASSERT_TRUE(journal && *journal);
  EXPECT_TRUE((*journal)->ops.empty());
  EXPECT_EQ((*journal)->meta_present.size(), 4U);
  // The old record must be in the backup while the instance already has the new one; were the
  // backup taken after the write, both would name v2.
  EXPECT_EQ(utils::read_file(last_backup_dir(scene.instance()) / "meta/olvex-modpack-baseline.json").value(),
            "{\"old\": \"baseline\"}");
  EXPECT_NE(utils::read_file(scene.instance() / "olvex-modpack-baseline.json").value().find("\"v2\""),
            std::string::npos);
  EXPECT_TRUE(host.calls().downloads.empty());
}

TEST(UpdateCommitTest, AResumedStagingAreaFetchesOnlyWhatItLacks) {
  struct Case {
    const char* name;
    bool update_staged_right;
    std::size_t downloads;
    std::string first_fetching;
    bool download_line;
  };
  // With one file staged wrong, three of the four files count as done from the start: 36 bytes
  // less the 10 of update.jar gives "fetching 3/4 26/36". With all four right, nothing is fetched
  // and the summary line is not logged.
  for (const Case& c : std::vector<Case>{{"all staged", true, 0, "fetching 4/4 36/36", false},
                                          {"one staged wrong", false, 1, "fetching 3/4 26/36", true}}) {
    SCOPED_TRACE(c.name);
    CommitScene scene;
    const fs::path staging = scene.instance() / ".olvex-update/staging";
    // The wrong text is exactly as long as the right one, 10 bytes, so a check of the size alone
    // would accept it; only the content tells them apart.
    modpack_update::testing::write(staging / "mods/update.jar", c.update_staged_right ? "update-new" : "update-bad");
    modpack_update::testing::write(staging / "mods/late.jar", "late-new");
    modpack_update::testing::write(staging / "config/cached.cfg", "cached-new");
    modpack_update::testing::write(staging / "resourcepacks/new/deep/pack.zip", "pack-new");
    // Staged files are reused only when this record names the version and the plan hash of the
    // commit. Without the matching record this test would start with an empty staging area.
    ASSERT_TRUE(write_staging_meta(scene.instance(), StagingMeta{"v2", "plan-1"}));
    FakeApplyHost host;
    scene.serve_downloads(host);
    LogLines::get().clear();
    ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
    EXPECT_EQ(host.calls().downloads.size(), c.downloads);
    ASSERT_GE(host.progress().size(), 2U);
    EXPECT_EQ(testing::progress_text(host.progress()[1]), c.first_fetching);
    EXPECT_EQ(LogLines::get().with("modpack download fetch: ").size(), c.download_line ? 1U : 0U);
    EXPECT_EQ(text_at(scene.state(), "mods/update.jar"), "update-new");
  }
}

TEST(UpdateCommitTest, LeftoverPartsOfTheFilesAboutToBeDownloadedAreGoneBeforeTheFirstDownload) {
  CommitScene scene;
  const fs::path staging = scene.instance() / ".olvex-update/staging";
  modpack_update::testing::write(staging / "mods/update.jar", "update-bad");
  modpack_update::testing::write(staging / "mods/late.jar", "late-new");
  // This file is wrong as well, but its source is a local copy, so it is mended without a download
  // and only update.jar reaches the host.
  modpack_update::testing::write(staging / "config/cached.cfg", "cached-bad");
  modpack_update::testing::write(staging / "resourcepacks/new/deep/pack.zip", "pack-new");
  // Left by a download that was killed or whose final move failed.
  for (const char* name : {"mods/update.jar.0a.part", "mods/update.jar.0b.part", "mods/late.jar.0c.part",
                           "config/cached.cfg.0d.part"}) {
    modpack_update::testing::write(staging / name, "x");
  }
  ASSERT_TRUE(write_staging_meta(scene.instance(), StagingMeta{"v2", "plan-1"}));
  FakeApplyHost host;
  scene.serve_downloads(host);
  std::vector<std::string> seen;
  bool swept = false;
  // The capture takes a copy of the scene's download function before the assignment replaces it.
  // Were host.download called from inside instead, the wrapper would call itself without end.
  host.download = [&seen, &swept, &staging, serve = host.download](tasks::net::DownloadParam param) {
    swept = sources::stale_parts_swept(param.dest);
    for (const char* folder : {"mods", "config"}) {
      // Lists the folders before the download is served, so the list shows what the commit had
      // cleaned up by then. The wrong update.jar is still in the list: only its leftover parts are
      // swept beforehand, and the download replaces the file itself.
      for (const auto& entry : fs::directory_iterator(staging / folder)) {
        seen.push_back(std::string(folder) + "/" + entry.path().filename().string());
      }
    }
    std::sort(seen.begin(), seen.end());
    return serve(std::move(param));
  };
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
  ASSERT_EQ(host.calls().downloads.size(), 1U);
  EXPECT_TRUE(swept);
  // A file that is not downloaded (staged already, or copied) keeps its leftovers; the commit's
  // clean-up removes the whole staging area afterwards.
  EXPECT_EQ(seen, (std::vector<std::string>{"config/cached.cfg", "config/cached.cfg.0d.part", "mods/late.jar",
                                            "mods/late.jar.0c.part", "mods/update.jar"}));
  EXPECT_EQ(text_at(scene.state(), "mods/update.jar"), "update-new");
}

TEST(UpdateCommitTest, StagingOfAnotherPlanIsClearedAndFetchedAgain) {
  CommitScene scene;
  const fs::path staging = scene.instance() / ".olvex-update/staging";
  modpack_update::testing::write(staging / "mods/update.jar", "update-new");
  modpack_update::testing::write(staging / "mods/late.jar", "late-new");
  // Same version, other plan hash: v2 with plan-0 against the expected v2 with plan-1. The hash
  // alone is enough to make it another plan's staging area.
  ASSERT_TRUE(write_staging_meta(scene.instance(), StagingMeta{"v2", "plan-0"}));
  FakeApplyHost host;
  scene.serve_downloads(host);
  LogLines::get().clear();
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
  // The staged update.jar had the right content and would have been reused under a matching
  // record. Two downloads show that nothing of the old area was kept.
  EXPECT_EQ(host.calls().downloads.size(), 2U);
  EXPECT_EQ(LogLines::get()
                .with("modpack install staging mismatch: version=v2 plan_hash=plan-0 expected_version=v2 "
                      "expected_plan_hash=plan-1 code=MODPACK_INSTALL_STAGING_MISMATCH")
                .size(),
            1U);
}

TEST(UpdateCommitTest, TheChecksRefuseBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void(CommitScene&, FakeApplyHost&)> spoil;
    std::string error;
  };
  // Each case spoils one thing in a fresh scene and names the exact answer. The cases reach into
  // the changes and remote files by index, so they depend on the order in which the scene lists
  // them. The workspace path is written in capitals because it must be refused in any letter case:
  // on some file systems both spellings are the same folder.
  const std::vector<Case> cases = {
      {"a stop already asked", [](CommitScene&, FakeApplyHost& host) { host.request_stop(); },
       "MODPACK_INSTALL_INTERRUPTED"},
      {"ignores changed since planning",
       [](CommitScene& scene, FakeApplyHost&) {
         Ignores changed;
         changed.added.insert("x");
         ASSERT_TRUE(write_ignores(scene.instance(), changed));
       },
       "MODPACK_UPDATE_STALE"},
      {"a merged change without its text", [](CommitScene& scene, FakeApplyHost&) { scene.input.merged_texts.clear(); },
       "MODPACK_UPDATE_STALE"},
      {"a change the remote does not list",
       [](CommitScene& scene, FakeApplyHost&) { scene.input.remote_files.erase(scene.input.remote_files.begin()); },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a remote record other than planned",
       [](CommitScene& scene, FakeApplyHost&) { scene.input.remote_files[0].key.size += 1; }, "MODPACK_UPDATE_STALE"},
      {"components needed but missing", [](CommitScene& scene, FakeApplyHost&) { scene.input.uses_components = true; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a path out of the instance", [](CommitScene& scene, FakeApplyHost&) { scene.input.changes[2].path = "../x"; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a path into the workspace",
       [](CommitScene& scene, FakeApplyHost&) { scene.input.changes[2].path = ".OLVEX-UPDATE/x"; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a folder to prune that is no plain path",
       [](CommitScene& scene, FakeApplyHost&) { scene.input.changes[3].prune_dirs = {"mods//sub"}; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a version name with a folder", [](CommitScene& scene, FakeApplyHost&) { scene.input.version_name = "a/b"; },
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a merged text holding NUL",
       [](CommitScene& scene, FakeApplyHost&) {
         // The length is given because the text holds a NUL: built from the literal alone, the
         // string would end after "a = " and the case would no longer contain what it is about.
         scene.input.merged_texts["config/merged.toml"] = std::string("a = \0\n", 6);
       },
       "MODPACK_UPDATE_VERIFY_FAILED"},
      {"before_apply failing", [](CommitScene&, FakeApplyHost& host) { host.fail_before_apply = "NOT_READY"; },
       "NOT_READY"},
      {"begin_commit failing", [](CommitScene&, FakeApplyHost& host) { host.fail_begin_commit = "BUSY"; }, "BUSY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommitScene scene;
    FakeApplyHost host;
    scene.serve_downloads(host);
    c.spoil(scene, host);
    // Taken after the spoiling, not before, since one case writes ignores.json into the instance
    // itself and that change is not the commit's.
    const Tree before = scene.state();
    EXPECT_EQ(error_of(commit(host, scene.input)), c.error);
    EXPECT_EQ(tree_diff(scene.state(), before), "");
    // Without a journal there is nothing for a later recovery to roll back, so a refused commit
    // leaves no work behind.
    EXPECT_FALSE(fs::exists(journal_path(scene.instance())));
  }
}

TEST(UpdateCommitTest, TheStagedFilesAreFlushedWhileTheHostGetsReady) {
  CommitScene scene;
  FakeApplyHost host;
  scene.serve_downloads(host);
  std::promise<void> entered;
  std::future<void> entered_seen = entered.get_future();
  std::once_flag once;
  // The promise may be fulfilled once only, and a second set_value would throw; call_once keeps a
  // repeated call of the hook harmless.
  host.on_before_apply = [&] { std::call_once(once, [&] { entered.set_value(); }); };
  // The flush waits for the host's readiness to begin: one after the other, it never would.
  std::optional<bool> beside;
  olvex::test::HookedFileOps ops([&](const olvex::test::FileStep& step) -> std::optional<int> {
    // Only the first flush of the file system is measured, for it is the one that runs beside the
    // host's preparation. A later one would find the promise fulfilled in either case and could
    // turn a false into a true.
    if (step.kind == olvex::test::FileStep::Kind::SyncFileSystem && !beside) {
      beside = entered_seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    return std::nullopt;
  });
  EXPECT_EQ(error_of(commit(host, scene.input, ops)), "<success>");
  // An empty value means that no flush came at all, and false that the host was not entered within
  // ten seconds. Both fail this comparison.
  EXPECT_EQ(beside, std::optional<bool>(true));
}

TEST(UpdateCommitTest, AFailingFlushOfTheStagedFilesIsAnsweredBeforeTheHostsOwnFailure) {
  struct Case {
    const char* name;
    bool flush_fails;
    std::optional<std::string> ready_fails;
    bool flush_error;  // the answer names the flush's failure
  };
  const std::vector<Case> cases = {
      {"the flush alone", true, std::nullopt, true},
      {"both", true, "NOT_READY", true},
      {"the host alone", false, "NOT_READY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitScene scene;
    FakeApplyHost host;
    scene.serve_downloads(host);
    host.fail_before_apply = c.ready_fails;
    olvex::test::HookedFileOps ops([&](const olvex::test::FileStep& step) -> std::optional<int> {
      // An errno value returned from the hook makes the step fail with it, while an empty answer
      // lets the step go through.
      if (c.flush_fails && step.kind == olvex::test::FileStep::Kind::SyncFileSystem) return EIO;
      return std::nullopt;
    });
    const Tree before = scene.state();
    const std::string error = error_of(commit(host, scene.input, ops));
    if (c.flush_error) {
      EXPECT_NE(error.find("FILE_IO_FAILED"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, *c.ready_fails);
    }
    EXPECT_EQ(tree_diff(scene.state(), before), "");
    EXPECT_FALSE(fs::exists(journal_path(scene.instance())));
    // Flush and readiness both come before the commit begins, so a failure of either must keep
    // begin_commit from being called.
    EXPECT_EQ(host.calls().begin_commit, 0U);
  }
}

TEST(UpdateCommitTest, AFileThatCannotBeFetchedFailsTheMovesAndIsRolledBack) {
  CommitScene scene;
  for (auto& file : scene.input.remote_files) {
    // A listed source gives the commit nothing to download, so it goes on without the staged file
    // and fails only when the file is to be moved into place. That makes this a failure in the
    // middle of the moves, with earlier ones to take back.
    if (file.path == "mods/late.jar") file.source.value = StoredFileSource::Listed{"late.jar", true};
  }
  // A backup an earlier commit left must not be taken for this one's: the toggled file after
  // the failing pair was never moved, and its stale copy must not come back.
  modpack_update::testing::write(scene.instance() / ".olvex-update/backup/files/mods/on.jar", "stale");
  const Tree old_state = scene.state();
  FakeApplyHost host;
  scene.serve_downloads(host);
  const std::string error = error_of(commit(host, scene.input));
  EXPECT_TRUE(error.starts_with("FILE_MISSING:")) << error;
  EXPECT_NE(error.find("staging"), std::string::npos) << error;
  EXPECT_NE(error.find("late.jar"), std::string::npos) << error;
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
  EXPECT_EQ(workspace_marks(scene.instance()), "");
}

TEST(UpdateCommitTest, OfTwoFailingItemsTheFirstFailureIsAnswered) {
  CommitScene scene;
  FakeApplyHost host;
  // The files are fetched side by side, so the second fails only well after the first did: the
  // first failure is the one that ended first.
  auto first_failed = std::make_shared<std::atomic<bool>>(false);
  // The coroutine reads the flag through the closure kept in host.download, so that function must
  // not be replaced while a download runs. The flag is atomic because the downloads may run on
  // different threads.
  host.download = [first_failed](tasks::net::DownloadParam param) -> boost::asio::awaitable<Done> {
    if (param.src.text().ends_with("update.jar")) {
      *first_failed = true;
      co_return utils::fail(utils::OlvexError("FIRST"));
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Waits on a timer rather than blocking, so the other download can run even when both share a
    // thread.
    while (!*first_failed) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    timer.expires_after(std::chrono::milliseconds(100));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return utils::fail(utils::OlvexError("SECOND"));
  };
  const Tree old_state = scene.state();
  EXPECT_EQ(error_of(commit(host, scene.input)), "FIRST");
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
  EXPECT_FALSE(fs::exists(journal_path(scene.instance())));
}

class StopAfterBeginHost final : public FakeApplyHost {
 public:
  Done begin_commit() override {
    // The stop is raised only after the base class has done its part, which puts it at the
    // earliest moment at which the commit must no longer heed it. The same request made before the
    // commit is answered with MODPACK_INSTALL_INTERRUPTED.
    Done begun = FakeApplyHost::begin_commit();
    request_stop();
    return begun;
  }
};

TEST(UpdateCommitTest, AStopAfterBeginCommitDoesNotInterrupt) {
  CommitScene scene;
  StopAfterBeginHost host;
  scene.serve_downloads(host);
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
  // Shows that the stop really was pending, so the success is not due to a request that was never
  // made.
  EXPECT_TRUE(host.is_cancelled());
  EXPECT_EQ(workspace_marks(scene.instance()), "last-backup last-backup/journal.json ");
}

TEST(UpdateCommitTest, TheLoaderIsChangedOrTheComponentsApplied) {
  struct Case {
    const char* name;
    BaselineLoader target;
    bool uses_components;
    std::size_t loader_changes, component_applies;
  };
  // A change of the type alone or of the version alone counts as another loader. The last case
  // differs in type too, but with components in use they are applied and the loader change is not
  // asked for.
  const BaselineLoader current{ModLoaderType::Fabric, "0.15.0"};
  for (const Case& c : std::vector<Case>{{"same loader", current, false, 0, 0},
                                          {"other type, same version", {ModLoaderType::Quilt, "0.15.0"}, false, 1, 0},
                                          {"other version", {ModLoaderType::Fabric, "0.16.0"}, false, 1, 0},
                                          {"components", {ModLoaderType::Quilt, "0.15.0"}, true, 0, 1}}) {
    SCOPED_TRACE(c.name);
    CommitScene scene;
    scene.input.current_loader = current;
    scene.input.target_loader = c.target;
    scene.input.uses_components = c.uses_components;
    // A commit that uses components but has none is refused before it begins, so an empty pack is
    // supplied to get past that check.
    if (c.uses_components) scene.input.components = StoredComponentPack{};
    FakeApplyHost host;
    scene.serve_downloads(host);
    ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
    const auto calls = host.calls();
    ASSERT_EQ(calls.loader_changes.size(), c.loader_changes);
    if (c.loader_changes > 0) {
      EXPECT_EQ(calls.loader_changes[0], c.target);
    }
    ASSERT_EQ(calls.components_dirs.size(), c.component_applies);
    if (c.component_applies > 0) {
      EXPECT_EQ(calls.components_dirs[0], components_dir(scene.instance()));
    }
    EXPECT_EQ(calls.finished_clients, std::vector<std::string>{"v2"});
  }
}

TEST(UpdateCommitTest, AFailingTextBaselineStoreIsOnlyWarned) {
  CommitScene scene;
  // The text no longer matches the hash its baseline records, so the store refuses it. Text
  // baselines are not worth a rollback: the commit warns and still succeeds.
  scene.input.text_baselines["config/merged.toml"] = "not what the baseline records\n";
  FakeApplyHost host;
  scene.serve_downloads(host);
  LogLines::get().clear();
  ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
  EXPECT_EQ(LogLines::get().with("cannot store modpack text baseline for config/merged.toml: invalid text baseline").size(),
            1U);
}

TEST(UpdateCommitTest, ThePublishedBaselineCacheRunsWhenInstalledAndItsFailureRollsBack) {
  {
    // The inner block ends the first cache before the second is installed. In a shared scope the
    // second would be there first, and this half could not see a success.
    CommitScene scene;
    std::vector<std::size_t> seen;
    InstalledCache installed([&seen](const fs::path&, const std::vector<BaselineFile>& files, utils::FileOps&) {
      seen.push_back(files.size());
      return utils::Result<void, utils::IoError>{};
    });
    FakeApplyHost host;
    scene.serve_downloads(host);
    ASSERT_EQ(error_of(commit(host, scene.input)), "<success>");
    // One entry in the list means one call, and its value means that the call was given the whole
    // new baseline, not just the changed files.
    EXPECT_EQ(seen, std::vector<std::size_t>{scene.input.baseline_files.size()});
  }
  CommitScene scene;
  InstalledCache installed([](const fs::path&, const std::vector<BaselineFile>&, utils::FileOps&) {
    return utils::Result<void, utils::IoError>(utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, "cache broke")));
  });
  const Tree old_state = scene.state();
  FakeApplyHost host;
  scene.serve_downloads(host);
  EXPECT_EQ(error_of(commit(host, scene.input)), "cache broke");
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
  EXPECT_EQ(workspace_marks(scene.instance()), "");
}

TEST(UpdateCommitTest, ACommittedJournalThatCannotBeWrittenIsUndoneByTheNextRecovery) {
  CommitScene scene;
  const Tree old_state = scene.state();
  int journal_writes = 0;
  SelectiveFileOps ops([&](std::string_view step, const fs::path& path) {
    // The count goes up only when the step and the file name match, thanks to the short-circuit.
    // The first write of the journal records the commit as committing and passes; the second would
    // record it as committed and is refused.
    return step == "create_new" && path.filename() == "journal.json.tmp" && ++journal_writes == 2;
  });
  FakeApplyHost host;
  scene.serve_downloads(host);
  const std::string error = error_of(commit(host, scene.input, ops));
  EXPECT_TRUE(error.starts_with("FILE_INACCESSIBLE:")) << error;
  auto journal = read_update_journal(scene.instance());
  ASSERT_TRUE(journal && *journal);
  // The new files are in place, but the journal on disk still says committing. Recovery goes by
  // the journal, not by the files, and therefore rolls back.
  EXPECT_EQ((*journal)->state, JournalState::Committing);
  EXPECT_EQ(text_at(scene.state(), "mods/update.jar"), "update-new");

  auto recovered = recover_interrupted_update(scene.instance());
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(*recovered, RecoveryOutcome::RolledBack);
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
}

TEST(UpdateCommitTest, AFailedUndoKeepsTheJournalAndTheNextRecoveryFinishesIt) {
  CommitScene scene;
  const Tree old_state = scene.state();
  const fs::path backup_files = backup_dir(scene.instance()) / "files";
  // The undo puts the backup copies back by renaming them; the toggles' copies into the backup
  // (renamed from their temporary names) still go through.
  SelectiveFileOps ops([&](std::string_view step, const fs::path& path) {
    return step == "rename" && under(path, backup_files) && !path.string().ends_with(".copy.tmp");
  });
  FakeApplyHost host;
  host.fail_finish_client = "CLIENT_BROKEN";
  scene.serve_downloads(host);
  const std::string error = error_of(commit(host, scene.input, ops));
  EXPECT_TRUE(error.starts_with("CLIENT_BROKEN; rollback failed: FILE_INACCESSIBLE:")) << error;
  EXPECT_TRUE(fs::exists(journal_path(scene.instance())));
  EXPECT_TRUE(fs::exists(backup_dir(scene.instance())));

  // This recovery uses the system's file steps, without the refusals. It can finish the undo
  // because the failed one left both the journal and the backup in place.
  auto recovered = recover_interrupted_update(scene.instance());
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(*recovered, RecoveryOutcome::RolledBack);
  EXPECT_EQ(tree_diff(scene.state(), old_state), "");
  EXPECT_EQ(workspace_marks(scene.instance()), "");
}

TEST(UpdateCommitTest, StoppedAtEveryFileStepTheInstanceIsOldOrNewOnceRecovered) {
  Tree old_state, new_state, unnamed;
  std::size_t steps = 0;
  {
    CommitScene scene;
    old_state = scene.state();
    unnamed = scene.unnamed();
    // Steps are numbered from 1, so a stop at step 0 never comes: this run goes through and only
    // counts the steps for the loop below.
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
    FakeApplyHost host;
    scene.serve_downloads(host);
    ASSERT_EQ(error_of(commit(host, scene.input, counting)), "<success>");
    new_state = scene.state();
    steps = counting.steps();
  }
  ASSERT_GT(steps, 0U);
  // Were the two states equal, each check for old or new below would hold without proving
  // anything.
  ASSERT_NE(old_state, new_state);
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("stopped at step " + std::to_string(step) + " of " + std::to_string(steps));
    CommitScene scene;
    utils::StepFaultFileOps stopping(step, utils::StepFaultFileOps::Mode::Stop);
    FakeApplyHost host;
    scene.serve_downloads(host);
    const Done stopped = commit(host, scene.input, stopping);
    // Recovery runs on the system's file steps, as it would in a new start after the commit was
    // cut off.
    auto recovered = recover_interrupted_update(scene.instance());
    ASSERT_TRUE(recovered) << recovered.error();
    const Tree now = scene.state();
    const bool is_old = now == old_state;
    const bool is_new = now == new_state;
    EXPECT_TRUE(is_old || is_new) << "neither old nor new after the commit answered " << error_of(stopped) << "\n"
                                  << tree_diff(now, old_state);
    // A commit may answer success although a step was stopped, for instance in its final clean-up;
    // then only the new state is right. A failure answer allows both states, as the stop may have
    // come after the commit was recorded.
    if (stopped) {
      EXPECT_TRUE(is_new);
    }
    EXPECT_EQ(scene.unnamed(), unnamed);
    // A stop before the journal may leave what was staged and backed up for the next commit,
    // never a journal.
    const std::string marks = workspace_marks(scene.instance());
    if (is_new) {
      EXPECT_EQ(marks, "last-backup last-backup/journal.json ");
    } else {
      EXPECT_FALSE(marks.starts_with("journal.json")) << marks;
      // The last backup belongs to a finished commit. Beside an old instance it would offer an
      // undo of an update that never took place.
      EXPECT_EQ(marks.find("last-backup"), std::string::npos) << marks;
    }
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
