/*
 * Keeps the monitor list behind a mutex and hands out copies, so what a caller holds stays
 * unchanged when another thread calls replace.
 */
#include "platform/monitors.hpp"

namespace olvex::platform {

MonitorInfo default_monitor() { return MonitorInfo{0, 0, 1920, 1080, 1.0}; }

MonitorList::MonitorList() : monitors_{default_monitor()} {}

MonitorList::MonitorList(std::vector<MonitorInfo> monitors) : monitors_(std::move(monitors)) {}

std::vector<MonitorInfo> MonitorList::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<MonitorInfo> MonitorList::primary() const {
  std::lock_guard lock(mutex_);
  // Needed because replace accepts an empty list, and front() on an empty vector is undefined.
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

void MonitorList::replace(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

}  // namespace olvex::platform
