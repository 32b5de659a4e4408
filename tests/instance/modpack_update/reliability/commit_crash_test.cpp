// The commit crashed at every one of its file steps, by a stop and by a power cut: recovery
// afterwards leaves the old tree or the new one, whole, and no file of the player's is lost.
// A full disk during staging, and folders or files that refuse a move mid-commit: the commit
// answers the error with the old tree in place, or leaves its journal for a recovery that
// gives the old tree once the disk can be written again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instance/helpers/refresh_test_support.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/reliability/commit_fixture.hpp"
#include "instance/modpack_update/reliability/crash_loop.hpp"
#include "instance/modpack_update/reliability/update_checker.hpp"
#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "support/digest.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;
using test::FileStep;

bool under(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

class CommitCrashTest : public helpers::testing::InstanceAppTest {
 protected:
  CommitCrashTest() : instance_dir(add_game_dir("games") / "versions" / kVersionName), cache(tmp_.path() / "cache") {}

  void SetUp() override {
    lay_fetch_cache(cache);
    lay_old_instance(instance_dir);
    trees.old_tree = instance_view(instance_dir);
    auto committed = commit();
    ASSERT_TRUE(committed) << committed.error().message;
    trees.new_tree = instance_view(instance_dir);
    ASSERT_NE(trees.old_tree, trees.new_tree);
  }

  apply::Done commit(utils::FileOps& ops = utils::system_file_ops()) {
    apply::testing::FakeApplyHost host;
    host.concurrency = 1;  // one fetch at a time: the same step numbers in every run
    const auto input = fixture_commit_input(instance_dir, {cache, {}});
    return run(apply::modpack_update_commit(host, input, ops));
  }

  // The steps of a commit that runs without faults, as the hook saw them.
  std::vector<FileStep> clean_run_steps() {
    lay_old_instance(instance_dir);
    std::vector<FileStep> steps;
    test::HookedFileOps watching([&](const FileStep& step) -> std::optional<int> {
      steps.push_back(step);
      return std::nullopt;
    });
    EXPECT_TRUE(commit(watching));
    return steps;
  }

  // The moves of a clean commit: its renames after the committing journal and before the
  // committed one.
  std::vector<FileStep> moves_of_clean_run() {
    std::vector<FileStep> moves;
    bool journalled = false;
    for (const auto& step : clean_run_steps()) {
      if (step.kind != FileStep::Kind::Rename) continue;
      if (step.target == journal_path(instance_dir)) {
        if (journalled) break;
        journalled = true;
        continue;
      }
      if (journalled) moves.push_back(step);
    }
    return moves;
  }

  std::optional<Side> recover_and_check(bool leftovers_allowed) {
    auto journal = read_update_journal(instance_dir);
    EXPECT_TRUE(journal) << "journal.json: " << (journal ? std::string() : journal.error().to_string());
    std::optional<Side> first;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first recovery" : "second recovery");
      auto outcome = recover_interrupted_update(instance_dir);
      EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error());
      Side side = Side::Old;
      EXPECT_TRUE(old_or_new(instance_dir, trees, {leftovers_allowed}, &side));
      if (round == 0) first = side;
      else EXPECT_EQ(side, first);
    }
    return first;
  }

  // The instance stands whole on `expected`'s side.
  void expect_side(Side expected, CheckOptions options = {}) {
    Side side = expected == Side::Old ? Side::New : Side::Old;
    EXPECT_TRUE(old_or_new(instance_dir, trees, options, &side));
    EXPECT_EQ(side, expected);
  }

  fs::path instance_dir;
  fs::path cache;
  UpdateTrees trees;
};

TEST_F(CommitCrashTest, ACommitCrashedAnywhereIsFinishedOrUndoneByRecovery) {
  std::optional<bool> answered;
  bool saw_old = false;
  bool saw_new = false;
  const std::string beside = crash_at_every_step(instance_dir.string(),
                      {[&] { lay_old_instance(instance_dir); },
                       [&](utils::FileOps& ops) { answered = static_cast<bool>(commit(ops)); },
                       [&](bool finished) {
                         // Before the first journal the old tree stands and what was staged
                         // waits for the next commit.
                         const bool journal_written = fs::exists(journal_path(instance_dir)) ||
                                                      fs::exists(last_backup_dir(instance_dir));
                         const auto side = recover_and_check(!journal_written);
                         if (finished) {
                           EXPECT_EQ(answered, true);
                           EXPECT_EQ(side, Side::New);
                         }
                         saw_old = saw_old || side == Side::Old;
                         saw_new = saw_new || side == Side::New;
                       }});
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
  if (!beside.empty()) std::cout << "[ note     ] the commit changed files beside its FileOps:\n" << beside;
}

TEST_F(CommitCrashTest, AFullDiskWhileStagingAnswersDiskFullAndALaterCommitReusesWhatWasStaged) {
  const fs::path staging = staging_dir(instance_dir);
  std::vector<std::size_t> staging_writes;
  for (const auto& step : clean_run_steps()) {
    const bool staged = under(step.path, staging) || step.path.filename().string().starts_with("staging-manifest");
    if (staged && (step.kind == FileStep::Kind::Write || step.kind == FileStep::Kind::Sync)) {
      staging_writes.push_back(step.number);
    }
  }
  ASSERT_FALSE(staging_writes.empty());
  std::size_t full_steps_with_staged_files = 0;
  for (const std::size_t full_at : staging_writes) {
    SCOPED_TRACE("disk full at step " + std::to_string(full_at));
    lay_old_instance(instance_dir);
    test::HookedFileOps full([&](const FileStep& step) -> std::optional<int> {
      if (step.number == full_at) return ENOSPC;
      return std::nullopt;
    });
    const auto failed = commit(full);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("DISK_FULL:")) << failed.error().message;
    expect_side(Side::Old, {true});

    // What stands whole in "staging" now is not fetched again: the file moved into the
    // instance is the very one that was staged (a rename keeps it).
    std::map<fs::path, std::pair<fs::path, ino_t>> staged_whole;
    for (const auto& file : fixture_commit_input(instance_dir, {cache, {}}).remote_files) {
      const fs::path at = staging / file.path;
      const auto bytes = utils::read_file(at);
      struct stat info {};
      if (bytes && test::sha1_hex(*bytes) == file.key.sha1 && ::stat(at.c_str(), &info) == 0) {
        staged_whole[at] = {instance_dir / (file.path + (file.disabled ? ".disabled" : "")), info.st_ino};
      }
    }
    if (!staged_whole.empty()) ++full_steps_with_staged_files;
    const auto redone = commit();
    ASSERT_TRUE(redone) << redone.error().message;
    expect_side(Side::New);
    for (const auto& [staged_at, placed] : staged_whole) {
      struct stat info {};
      ASSERT_EQ(::stat(placed.first.c_str(), &info), 0) << placed.first;
      EXPECT_EQ(info.st_ino, placed.second) << staged_at << " was fetched again";
    }
  }
  EXPECT_GT(full_steps_with_staged_files, 0U) << "no full disk came after a file was staged whole";
}

// A move that the disk refuses: the fault given to the first rename at or after `from_step`
// (once, or for every later step as well when `lasting`, so that the undo meets it too).
struct MoveFault {
  const char* name;
  int error;
  bool lasting;
};

TEST_F(CommitCrashTest, AMoveRefusedMidCommitIsUndoneOrLeftToRecovery) {
  const auto moves = moves_of_clean_run();
  ASSERT_FALSE(moves.empty());
  const MoveFault faults[] = {
      {"access denied", EACCES, false},
      {"busy", EBUSY, false},
      {"read-only file system", EROFS, false},
      {"read-only file system, the undo too", EROFS, true},
  };
  for (const auto& move : moves) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + " at the move to " + move.target.string());
      lay_old_instance(instance_dir);
      test::HookedFileOps refusing([&](const FileStep& step) -> std::optional<int> {
        if (step.number == move.number || (fault.lasting && step.number > move.number)) return fault.error;
        return std::nullopt;
      });
      const auto failed = commit(refusing);
      ASSERT_FALSE(failed);
      const std::string text = failed.error().message;
      const bool undo_failed = text.find("; rollback failed: ") != std::string::npos;
      EXPECT_EQ(undo_failed, fault.lasting) << text;
      if (undo_failed) {
        EXPECT_TRUE(fs::exists(journal_path(instance_dir))) << "the journal went with a failed undo";
        // The disk is writable again.
        EXPECT_EQ(recover_and_check(false), Side::Old);
      } else {
        expect_side(Side::Old);
      }
    }
  }
}

TEST_F(CommitCrashTest, AFolderMadeReadOnlyOrAFolderInTheWayMidCommitIsUndone) {
  const auto moves = moves_of_clean_run();
  const bool root = ::geteuid() == 0;
  if (root) {
    std::cout << "[ note     ] running as root: the 0555 folder case runs as an injected EACCES at the move\n";
  }
  for (const auto& move : moves) {
    for (const bool read_only : {true, false}) {
      SCOPED_TRACE(std::string(read_only ? "folder made 0555" : "a folder put in the way") + " at the move to " +
                   move.target.string());
      lay_old_instance(instance_dir);
      fs::path locked;
      fs::path in_the_way;
      test::HookedFileOps changing([&](const FileStep& step) -> std::optional<int> {
        if (step.number != move.number) return std::nullopt;
        if (read_only) {
          if (root) return EACCES;
          locked = move.target.parent_path();
          fs::permissions(locked, fs::perms(0555));
        } else if (!fs::exists(move.target)) {
          in_the_way = move.target;
          fs::create_directories(in_the_way / "held");
        }
        return std::nullopt;
      });
      const auto answered = commit(changing);
      if (!locked.empty()) fs::permissions(locked, fs::perms(0755));
      if (answered) {
        // Nothing stood in the way of this move (its target folder was writable after all).
        ASSERT_TRUE(in_the_way.empty());
        continue;
      }
      const std::string text = answered.error().message;
      if (text.find("; rollback failed: ") != std::string::npos) {
        EXPECT_TRUE(fs::exists(journal_path(instance_dir)));
      }
      if (!in_the_way.empty()) fs::remove_all(in_the_way);
      EXPECT_EQ(recover_and_check(false), Side::Old) << text;
    }
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
