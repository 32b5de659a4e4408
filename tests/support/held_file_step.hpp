#pragma once
// Holds the first file step a test picks until the test lets it go, so that the test can act
// (cancel a command, look at a lock) while a job is inside that step.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "support/hooked_file_ops.hpp"

namespace olvex::test {

class HeldFileStep {
 public:
  using Picks = std::function<bool(const FileStep&)>;

  explicit HeldFileStep(Picks picks = [](const FileStep&) { return true; })
      : ops_([this, picks = std::move(picks)](const FileStep& step) -> std::optional<int> {
          if (!picks(step)) return std::nullopt;
          std::unique_lock lock(mutex_);
          if (entered_) return std::nullopt;
          entered_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
          return std::nullopt;
        }) {}
  ~HeldFileStep() { release(); }
  HeldFileStep(const HeldFileStep&) = delete;
  HeldFileStep& operator=(const HeldFileStep&) = delete;

  // The file layer to give the job; its other steps run as the system's.
  HookedFileOps& ops() { return ops_; }

  // Whether a job reached the step within `limit`.
  bool wait_entered(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return entered_; });
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  HookedFileOps ops_;
};

}  // namespace olvex::test
