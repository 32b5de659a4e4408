#pragma once
// A task monitor over the fake runner, on a private runtime in virtual time (time jumps
// whenever the runtime is idle), with its download cache in a temporary folder.

#include <memory>

#include "task_test_support.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::tasks::test {

struct MonitorFixture {
  explicit MonitorFixture(std::uint64_t concurrency = 1) {
    host->edit_settings([&](TaskSettings& s) {
      s.transmission.auto_concurrent = false;
      s.transmission.concurrent_count = concurrency;
      s.app_data_dir = dir.path() / "appdata";
      s.game_directories = {dir.path() / ".minecraft"};
    });
    monitor = std::make_unique<TaskMonitor>(host, runner, *rt);
  }
  ~MonitorFixture() {
    // The runtime's tasks hold references to the monitor: they go first.
    rt->shutdown();
  }

  void start_loop() { loop = rt->spawn(task_monitor_loop(*monitor)); }
  // Waits until the host has seen the event line.
  bool saw(const std::string& line) {
    return eventually([&] {
      for (const auto& l : host->lines()) {
        if (l == line) return true;
      }
      return false;
    });
  }
  std::size_t join_entries() {
    std::lock_guard lock(monitor->join_handles->mutex);
    return monitor->join_handles->handles.size();
  }

  TempDir dir;
  std::unique_ptr<runtime::Runtime> rt = make_runtime();
  runtime::VirtualTime time{*rt};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(dir.path(), &time, &time);
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::unique_ptr<TaskMonitor> monitor;
  runtime::JoinHandle<void> loop;
};

}  // namespace olvex::tasks::test
