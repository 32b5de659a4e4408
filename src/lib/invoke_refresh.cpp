#include "lib/invoke_refresh.hpp"

#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/invoke_preparation.hpp"

namespace olvex::lib {

void FirstInstanceRefresh::finish() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    waiters.swap(waiters_);
  }
  for (auto& then : waiters) then();
}

void FirstInstanceRefresh::when_finished(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!finished_) {
      waiters_.push_back(std::move(then));
      return;
    }
  }
  then();
}

namespace {

// Without the background tasks nothing else fills the map; recovery of interrupted work stays
// the background row's, so this refresh does not recover.
boost::asio::awaitable<void> own_refresh(shell::AppHandle app, std::function<void()> then) {
  co_await instance::helpers::refresh_instances(app, false);
  then();
}

}  // namespace

void register_invoke_refresh(const shell::AppHandle& app) {
  app.managed().emplace<FirstInstanceRefresh>();
  const auto* mode = app.try_state<shell::bridge::LaunchMode>();
  if (mode == nullptr || mode->door != shell::bridge::FrontDoor::Invoke) return;
  if (mode->background_tasks) {
    app.manage(shell::InvokePreparation{[](const shell::AppHandle& running, std::function<void()> then) {
      running.state<FirstInstanceRefresh>().when_finished(std::move(then));
    }});
  } else {
    app.manage(shell::InvokePreparation{[](const shell::AppHandle& running, std::function<void()> then) {
      (void)running.runtime().spawn(own_refresh(running, std::move(then)));
    }});
  }
}

boost::asio::awaitable<void> background_instance_refresh(shell::AppHandle app) {
  co_await instance::helpers::refresh_instances(app, true);
  if (auto* signal = app.try_state<FirstInstanceRefresh>()) signal->finish();
}

}  // namespace olvex::lib
