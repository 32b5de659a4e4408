#include "support/kill_at_step_file_ops.hpp"

#include <signal.h>
#include <unistd.h>

#include <optional>

namespace olvex::test {

KillAtStepFileOps::KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner)
    : HookedFileOps(
          [kill_step](const FileStep& step) -> std::optional<int> {
            if (step.number != kill_step) return std::nullopt;
            ::kill(::getpid(), SIGKILL);
            // SIGKILL to oneself is delivered before kill returns; nothing below may run.
            ::_exit(125);
          },
          inner) {}

}  // namespace olvex::test
