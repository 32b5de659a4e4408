#pragma once
// A FileOps for a child process that a test kills mid-operation: it counts every operation and,
// at the chosen step, sends SIGKILL to its own process before the operation runs, so the test
// sees exactly what a process killed there leaves on disk. Step 0 never kills: a run that
// counts the steps.

#include <cstddef>

#include "support/hooked_file_ops.hpp"
#include "utils/file_ops.hpp"

namespace olvex::test {

class KillAtStepFileOps final : public HookedFileOps {
 public:
  explicit KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner = utils::system_file_ops());
};

}  // namespace olvex::test
