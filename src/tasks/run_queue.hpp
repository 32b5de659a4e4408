#pragma once
// RunQueue: the monitor's unbounded first-in first-out queue of task runs waiting to start.
// Any thread sends without waiting; one task (the monitor loop) receives.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace olvex::tasks {

// One task's run: a coroutine not yet started, which ends when the task is over and reports
// nothing back (its outcome is recorded on the task's handle).
using TaskRun = boost::asio::awaitable<void>;
// Makes a task's run when it is about to start, so that a run waiting in the queue (thousands
// of them for a large group) holds what the run is made from, not its coroutine frames.
using TaskRunMaker = std::function<TaskRun()>;

struct QueuedTaskRun {
  // Present for every run of a group.
  std::optional<std::string> group;
  // Called once, when the run starts; never for a run that is dropped.
  TaskRunMaker make_run;
  std::uint32_t task_id = 0;
};

class RunQueue {
 public:
  RunQueue();
  ~RunQueue();
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  void send(QueuedTaskRun run);
  // Waits for the next run. One receiver at a time.
  boost::asio::awaitable<QueuedTaskRun> receive();
  std::size_t size() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace olvex::tasks
