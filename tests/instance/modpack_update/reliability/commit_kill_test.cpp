// The commit run by a real process against a loopback fake and killed with SIGKILL at every one
// of its file steps: a fresh launcher's recovery leaves the old tree or the new one. And the
// commit on a real disk that fills up while it stages.

#include <filesystem>
#include <optional>

#include "instance/modpack_update/reliability/commit_fixture.hpp"
#include "instance/modpack_update/reliability/kill_harness.hpp"
#include "support/http/test_server.hpp"
#include "support/small_tmpfs.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

class CommitKillTest : public KillHarness {
 protected:
  std::vector<std::string> extra_args(const std::string& mode) override {
    if (mode != "commit") return {};
    return {std::to_string(fake().port())};
  }
  // The loopback fake serving the commit's new files.
  test::http::TestServer& fake() {
    if (!fake_) {
      fake_.emplace();
      for (const auto& [sha1, bytes] : fetched_blobs()) fake_->route("/files/" + sha1, test::http::static_file(bytes));
    }
    return *fake_;
  }
  std::optional<test::http::TestServer> fake_;
};

TEST_F(CommitKillTest, ACommitKilledAnywhereIsFinishedOrUndoneByTheNextLauncher) {
  const auto [old_seen, new_seen] = kill_at_every_step("commit", [&] { lay_old_instance(instance_dir_); }, Side::New);
  EXPECT_TRUE(old_seen);
  EXPECT_TRUE(new_seen);
}

// A real disk that fills up while the commit stages: a tmpfs just big enough for the old
// instance. The commit answers the disk-full text and leaves the old tree; on a disk with room
// the same commit finishes without fetching again what was staged whole. The new files are
// cached copies, so that staging writes them through the commit's own file steps.
TEST_F(CommitKillTest, ARealFullDiskWhileStagingLeavesTheOldTreeAndALaterCommitReusesTheStagedFiles) {
  if (const auto why = test::small_tmpfs_unavailable()) GTEST_SKIP() << "no small tmpfs here: " << *why;
  const fs::path cache = home_.root() / "cache";
  lay_fetch_cache(cache);
  lay_old_instance(instance_dir_);
  ASSERT_EQ(run_child("commit", 0).exit_code, 0);
  trees_.new_tree = instance_view(instance_dir_);
  lay_old_instance(instance_dir_);
  const fs::path seed = home_.root() / "seed";
  const fs::path full = home_.root() / "after-full";
  const fs::path roomy = home_.root() / "after-roomy";
  for (const auto& folder : {seed, full, roomy}) fs::create_directories(folder);
  fs::copy(instance_dir_, seed, fs::copy_options::recursive);
  const fs::path steps_file = home_.root() / "steps.txt";
  auto run_in_tmpfs = [&](unsigned size_kib, const fs::path& from, const fs::path& to) {
    return test::run_child(
        test::in_small_tmpfs(instance_dir_, size_kib, from, to,
                             {test::sibling_program("olvex_commit_child"), "commit", instance_dir_.string(), "0",
                              steps_file.string(), cache.string()}),
        home_.environment(), std::chrono::seconds(60));
  };
  // The old instance takes a page per small file and the version file a few; the staging
  // record fits beside it, every staged file does not.
  std::uintmax_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(seed)) {
    if (entry.is_regular_file()) pages += (entry.file_size() + 4095) / 4096;
  }
  const unsigned tight_kib = static_cast<unsigned>(pages * 4 + 8);
  const auto tight = run_in_tmpfs(tight_kib, seed, full);
  ASSERT_TRUE(tight.started);
  ASSERT_NE(tight.exit_code, 0) << "the commit fitted into " << tight_kib << " KiB: " << tight.output;
  EXPECT_NE(tight.output.find("DISK_FULL:"), std::string::npos) << tight.output;
  Side side = Side::New;
  EXPECT_TRUE(old_or_new(full, trees_, {true}, &side));
  EXPECT_EQ(side, Side::Old);
  EXPECT_FALSE(fs::exists(journal_path(full)));

  // What stood whole in "staging" is not copied again: its cached copy is gone now.
  std::size_t staged_whole = 0;
  for (const auto& [sha1, bytes] : fetched_blobs()) {
    for (const auto& entry : fs::recursive_directory_iterator(staging_dir(full))) {
      if (entry.is_regular_file() && utils::read_file(entry.path()).value_or("") == bytes) {
        fs::remove(cache / sha1);
        ++staged_whole;
        break;
      }
    }
  }
  EXPECT_GT(staged_whole, 0U) << "the disk filled before any file was staged";
  const auto spacious = run_in_tmpfs(tight_kib + 4096, full, roomy);
  ASSERT_EQ(spacious.exit_code, 0) << spacious.output;
  EXPECT_TRUE(old_or_new(roomy, trees_, {}, &side));
  EXPECT_EQ(side, Side::New);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
