#pragma once
// A gate one thread waits at until the test opens it, and the test can wait for a thread to
// reach it: the test then acts (cancel a command, look at a lock, answer late) while that
// thread is held there.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace olvex::test {

class Gate {
 public:
  // Marks the gate reached, then waits until it is opened (at once when it is already open).
  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether a thread reached the gate within `limit`.
  bool reached(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return reached_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

}  // namespace olvex::test
