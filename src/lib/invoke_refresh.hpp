#pragma once
// `olvex invoke` stands for a page of a started launcher, and such a page finds the instance
// map filled: before its command the invoke front door waits for one instance refresh, the
// background row's when the background tasks run, else one of its own. Commands that name an
// instance by id then find the instances on disk.

#include <functional>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"

namespace olvex::lib {

// Set once the background row's first refresh has ended; waiters run then (or at once after).
class FirstInstanceRefresh {
 public:
  void finish();
  void when_finished(std::function<void()> then);

 private:
  std::mutex mutex_;
  bool finished_ = false;
  std::vector<std::function<void()>> waiters_;
};

// Registers the signal, and for the invoke front door the wait before its command.
void register_invoke_refresh(const shell::AppHandle& app);

// The background row: the refresh with recovery, then the signal.
boost::asio::awaitable<void> background_instance_refresh(shell::AppHandle app);

}  // namespace olvex::lib
