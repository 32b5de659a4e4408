#pragma once
// Holds the first file step a test picks until the test lets it go, so that the test can act
// (cancel a command, look at a lock) while a job is inside that step.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "support/gate.hpp"
#include "support/hooked_file_ops.hpp"

namespace olvex::test {

class HeldFileStep {
 public:
  using Picks = std::function<bool(const FileStep&)>;

  explicit HeldFileStep(Picks picks = [](const FileStep&) { return true; })
      : ops_([this, picks = std::move(picks)](const FileStep& step) -> std::optional<int> {
          // Only the first step picked is held; the later ones run at once.
          if (picks(step) && !taken_.exchange(true)) gate_.pass();
          return std::nullopt;
        }) {}
  ~HeldFileStep() { release(); }
  HeldFileStep(const HeldFileStep&) = delete;
  HeldFileStep& operator=(const HeldFileStep&) = delete;

  // The file layer to give the job; its other steps run as the system's.
  HookedFileOps& ops() { return ops_; }

  // Whether a job reached the step within `limit`.
  bool wait_entered(std::chrono::seconds limit = std::chrono::seconds(30)) { return gate_.reached(limit); }

  void release() { gate_.open(); }

 private:
  Gate gate_;
  std::atomic<bool> taken_{false};
  HookedFileOps ops_;
};

}  // namespace olvex::test
