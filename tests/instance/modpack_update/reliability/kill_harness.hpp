#pragma once
// The frame of the kill tests: a temporary home whose launcher configuration names a game folder
// holding the crash tests' instance, the child program that runs one update operation and
// kills itself at a step, and a fresh launcher's `olvex invoke recover_modpack_update`.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_update/reliability/update_checker.hpp"
#include "instance/modpack_update/reliability/update_fixture.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "support/child_run.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::reliability {

namespace fs = std::filesystem;

class KillHarness : public ::testing::Test {
 protected:
  KillHarness() {
    const auto env = home_.environment();
    data_home_ = env.at("XDG_DATA_HOME");
    game_dir_ = home_.root() / "games";
    instance_dir_ = game_dir_ / "versions" / kVersionName;
    fs::create_directories(instance_dir_);
    test::write_launcher_config(data_home_, {{"Games", game_dir_}});
    // The launcher settles the instance's record when it first lists it: the trees hold the
    // settled one.
    lay_old_instance(instance_dir_);
    EXPECT_EQ(recover_through_launcher(), false);
    use_instance_record(utils::read_file(instance_dir_ / "olvexcfg.json").value_or(""));
    lay_old_instance(instance_dir_);
    trees_.old_tree = instance_view(instance_dir_);
    lay_updated_instance(instance_dir_);
    trees_.new_tree = instance_view(instance_dir_);
  }
  // The settled record is this test's: the next one in the process lays the fixture's again.
  ~KillHarness() override { use_fixture_instance_record(); }

  // Runs the child with a kill at `step`; answers whether it was killed, and the step count it
  // wrote when it was not.
  struct ChildRun {
    bool killed = false;
    std::size_t steps = 0;
    int exit_code = -1;
    std::string output;
  };
  ChildRun run_child(const std::string& mode, std::size_t step) {
    const fs::path steps_file = home_.root() / "steps.txt";
    fs::remove(steps_file);
    std::vector<std::string> argv{test::sibling_program("olvex_commit_child"), mode, instance_dir_.string(),
                                  std::to_string(step), steps_file.string()};
    for (auto& extra : extra_args(mode)) argv.push_back(std::move(extra));
    const auto end = test::run_child(argv, home_.environment(), std::chrono::seconds(30));
    EXPECT_TRUE(end.started);
    EXPECT_FALSE(end.timed_out);
    ChildRun run;
    run.killed = end.signal == SIGKILL;
    run.exit_code = end.exit_code;
    run.output = end.output;
    std::ifstream in(steps_file);
    in >> run.steps;
    return run;
  }

  // A fresh launcher's recovery: true when it found something to recover.
  std::optional<bool> recover_through_launcher() {
    const auto result = test::run_launcher(
        {"invoke", "recover_modpack_update", std::string(R"({"instanceId":")") + kInstanceId + "\"}"}, home_, {});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    if (result.exit_code != 0) return std::nullopt;
    if (result.out.find("true") != std::string::npos) return true;
    if (result.out.find("false") != std::string::npos) return false;
    ADD_FAILURE() << "no answer: " << result.out << result.err;
    return std::nullopt;
  }

  // What the child needs beyond the common arguments for `mode`.
  virtual std::vector<std::string> extra_args(const std::string& mode) { return {}; }

  // Kills `mode` at every step of a clean run of it, then lets the launcher recover twice.
  // Answers the sides seen. A clean commit gives the new tree the others compare with.
  std::pair<bool, bool> kill_at_every_step(const std::string& mode, const std::function<void()>& lay,
                                           std::optional<Side> finished_side) {
    lay();
    const ChildRun clean = run_child(mode, 0);
    EXPECT_EQ(clean.exit_code, 0) << clean.output;
    EXPECT_GT(clean.steps, 0U);
    if (mode == "commit") trees_.new_tree = instance_view(instance_dir_);
    if (finished_side) {
      Side side = Side::Old;
      EXPECT_TRUE(old_or_new(instance_dir_, trees_, {}, &side));
      EXPECT_EQ(side, *finished_side);
    }
    bool saw_old = false;
    bool saw_new = false;
    for (std::size_t step = 1; step <= clean.steps; ++step) {
      SCOPED_TRACE(mode + " killed at step " + std::to_string(step) + " of " + std::to_string(clean.steps));
      lay();
      const ChildRun killed = run_child(mode, step);
      EXPECT_TRUE(killed.killed) << killed.output;
      // Killed before its first journal, a commit leaves the old tree and what it staged.
      const bool journalled = fs::exists(journal_path(instance_dir_)) || fs::exists(last_backup_dir(instance_dir_)) ||
                              fs::exists(backup_dir(instance_dir_) / "journal.json");
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first recovery" : "second recovery");
        const auto recovered = recover_through_launcher();
        if (round == 1) {
          EXPECT_EQ(recovered, false) << "a finished recovery left work behind";
        }
        Side side = Side::Old;
        EXPECT_TRUE(old_or_new(instance_dir_, trees_, {!journalled}, &side));
        saw_old = saw_old || side == Side::Old;
        saw_new = saw_new || side == Side::New;
      }
      if (HasFailure()) break;
    }
    return {saw_old, saw_new};
  }

  test::TempHome home_;
  fs::path data_home_;
  fs::path game_dir_;
  fs::path instance_dir_;
  UpdateTrees trees_;
};


}  // namespace olvex::instance::modpack_update::reliability
