#include "runtime/blocking_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "runtime/runtime.hpp"
#include "utils/task_errors.hpp"

namespace olvex::runtime {

namespace {
thread_local bool t_on_pool_thread = false;
}

std::string olvex_message(const BlockingError&) { return std::string(utils::kBackgroundTaskFailedMessage); }

struct BlockingPool::Shared {
  Options options;
  std::shared_ptr<detail::WorkTracker> tracker;
  mutable std::mutex mutex;
  std::condition_variable work_cv;
  std::condition_variable done_cv;
  std::deque<detail::BlockingJob> queue;
  std::size_t threads = 0;
  std::size_t peak = 0;
  // Threads waiting for work, and wake-ups sent to them that no thread has taken yet; a new
  // job starts a thread only when no waiting thread is left unclaimed.
  std::size_t idle = 0;
  std::size_t wakeups = 0;
  bool shut_down = false;

  void leave() {
    if (tracker) tracker->leave();
  }
};

BlockingPool::BlockingPool(Options options, std::shared_ptr<detail::WorkTracker> tracker)
    : shared_(std::make_shared<Shared>()) {
  shared_->options = options;
  if (shared_->options.max_threads == 0) shared_->options.max_threads = 1;
  shared_->tracker = std::move(tracker);
}

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::submit(detail::BlockingJob job) {
  Shared& s = *shared_;
  if (s.tracker) s.tracker->enter();
  std::unique_lock lock(s.mutex);
  if (s.shut_down) {
    lock.unlock();
    job = {};
    s.leave();
    return false;
  }
  s.queue.push_back(std::move(job));
  if (s.idle > s.wakeups) {
    ++s.wakeups;
    s.work_cv.notify_one();
    return true;
  }
  if (s.threads >= s.options.max_threads) return true;  // waits for a thread to come free
  ++s.threads;
  s.peak = std::max(s.peak, s.threads);
  try {
    std::thread(&BlockingPool::thread_main, shared_).detach();
  } catch (const std::system_error&) {
    --s.threads;
    // With other threads alive the job simply waits its turn; with none it would wait forever.
    if (s.threads > 0) return true;
    auto refused = std::move(s.queue.back());
    s.queue.pop_back();
    lock.unlock();
    refused = {};
    s.leave();
    return false;
  }
  return true;
}

void BlockingPool::thread_main(std::shared_ptr<Shared> shared) {
  t_on_pool_thread = true;
  Shared& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.queue.empty()) {
      auto job = std::move(s.queue.front());
      s.queue.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Jobs made by spawn_blocking catch everything; a raw job must not end the thread.
      }
      job = {};
      s.leave();
      lock.lock();
      continue;
    }
    if (s.shut_down) break;
    ++s.idle;
    const bool woken = s.work_cv.wait_for(lock, s.options.keep_alive,
                                          [&] { return s.wakeups > 0 || s.shut_down; });
    --s.idle;
    if (s.wakeups > 0) {
      --s.wakeups;
      continue;
    }
    if (s.shut_down) break;
    if (!woken && s.queue.empty()) break;  // idle for its whole keep-alive: retire
  }
  if (--s.threads == 0) s.done_cv.notify_all();
}

void BlockingPool::shutdown() {
  Shared& s = *shared_;
  std::deque<detail::BlockingJob> dropped;
  {
    std::unique_lock lock(s.mutex);
    if (!s.shut_down) {
      s.shut_down = true;
      dropped.swap(s.queue);
      s.work_cv.notify_all();
    }
  }
  const std::size_t count = dropped.size();
  dropped.clear();  // each dropped job tells its waiter that it never ran
  for (std::size_t i = 0; i < count; ++i) s.leave();
  if (on_pool_thread()) return;  // a job shutting its own pool down cannot wait for itself
  std::unique_lock lock(s.mutex);
  s.done_cv.wait(lock, [&] { return s.threads == 0; });
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

std::size_t BlockingPool::peak_threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->peak;
}

std::size_t BlockingPool::queued() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queue.size();
}

std::size_t BlockingPool::max_threads() const noexcept { return shared_->options.max_threads; }

bool BlockingPool::on_pool_thread() noexcept { return t_on_pool_thread; }

BlockingPool& current_blocking_pool() {
  Runtime* runtime = Runtime::current();
  return runtime != nullptr ? runtime->blocking_pool() : Runtime::global().blocking_pool();
}

}  // namespace olvex::runtime
