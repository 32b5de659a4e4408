/*
 * Counts the file steps of a clean run, then repeats the operation from a freshly laid state for
 * each step and crash kind, checking after each crash, and ends with a power cut after a completed
 * run. With 10 steps the operation runs 32 times: one count, 30 crashes and one final run. The
 * step numbers come from the first run, so the operation must take the same steps in the same
 * order each time.
 */
#include "instance/modpack_update/reliability/crash_loop.hpp"

#include <gtest/gtest.h>

#include "support/power_loss_file_ops.hpp"

namespace olvex::instance::modpack_update::reliability {

std::string crash_name(CrashKind kind) {
  switch (kind) {
    case CrashKind::Stop: return "stopped";
    case CrashKind::DropUnsynced: return "power cut, unflushed changes lost";
    case CrashKind::TearLastWrite: return "power cut, last write torn";
  }
  return "?";
}

std::string crash_at_every_step(const std::string& instance_dir, const CrashLoop& loop) {
  std::string beside;
  loop.lay();
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  loop.operation(counting);
  const std::size_t steps = counting.steps();
  EXPECT_GT(steps, 0U);
  if (steps == 0) return beside;
  {
    SCOPED_TRACE("the run without a crash");
    loop.check(true);
  }
  for (std::size_t step = 1; step <= steps; ++step) {
    for (const CrashKind kind : {CrashKind::Stop, CrashKind::DropUnsynced, CrashKind::TearLastWrite}) {
      SCOPED_TRACE("crash at step " + std::to_string(step) + " of " + std::to_string(steps) + ": " + crash_name(kind));
      loop.lay();
      if (kind == CrashKind::Stop) {
        utils::StepFaultFileOps stopping(step, utils::StepFaultFileOps::Mode::Stop);
        loop.operation(stopping);
      } else {
        test::PowerLossFileOps ops(instance_dir, step);
        loop.operation(ops);
        // Asked before the cut changes the folder; the first non-empty answer is kept for the
        // caller.
        if (beside.empty()) beside = ops.untracked_changes();
        ops.power_cut(kind == CrashKind::DropUnsynced ? test::PowerLossFileOps::Cut::DropUnsynced
                                                      : test::PowerLossFileOps::Cut::TearLastWrite);
        for (const auto& note : ops.model_notes()) ADD_FAILURE() << "power-cut model: " << note;
      }
      loop.check(false);
      // Only a fatal failure ends the loop; after a failed EXPECT the remaining steps still run.
      if (::testing::Test::HasFatalFailure()) return beside;
    }
  }
  // And a power cut once the operation has finished: what it answered must be flushed.
  SCOPED_TRACE("power cut after the operation ended");
  loop.lay();
  // Step 0 sets no crash point, so the operation runs to its end before the cut.
  test::PowerLossFileOps ops(instance_dir, 0);
  loop.operation(ops);
  for (const auto& path : ops.adopted()) {
    if (beside.empty()) beside = path + " was created beside the FileOps";
  }
  ops.power_cut(test::PowerLossFileOps::Cut::DropUnsynced);
  loop.check(true);
  return beside;
}

}  // namespace olvex::instance::modpack_update::reliability
