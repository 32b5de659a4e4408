#pragma once
// A FileOps for a child process that a test kills mid-operation: it counts every operation and,
// at the chosen step, sends SIGKILL to its own process before the operation runs, so the test
// sees exactly what a process killed there leaves on disk. Step 0 never kills: a run that
// counts the steps.

#include <cstddef>
#include <functional>

#include "support/hooked_file_ops.hpp"
#include "utils/file_ops.hpp"

namespace olvex::test {

class KillAtStepFileOps final : public HookedFileOps {
 public:
  explicit KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner = utils::system_file_ops());
};

// Runs `work` in a forked child whose FileOps kills it at `step`. How the child ended: the
// signal, or 1000 + its exit code (0 when `work` succeeded); `steps` gets the steps counted by a
// child that lived (step 0).
int run_killed_at(std::size_t step, const std::function<bool(utils::FileOps&)>& work, std::size_t* steps = nullptr);

}  // namespace olvex::test
