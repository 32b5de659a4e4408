#pragma once
// The monitors' work areas (the screen less panels and docks) and scale factors, as the
// window placement reads them. There is no display-server connection at this layer: the
// desktop shell feeds in what it learns, and until it does one 1920 x 1080 monitor at scale
// 1.0 stands in.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace olvex::platform {

struct MonitorInfo {
  // Work area in physical pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Physical pixels per logical pixel (effective DPI / 96 on Windows).
  double scale = 1.0;

  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

MonitorInfo default_monitor();

class MonitorList {
 public:
  // The stand-in list: default_monitor() alone.
  MonitorList();
  // The first entry is the primary monitor.
  explicit MonitorList(std::vector<MonitorInfo> monitors);

  std::vector<MonitorInfo> monitors() const;
  // Nothing when the list is empty (no monitor is known to be connected).
  std::optional<MonitorInfo> primary() const;
  void replace(std::vector<MonitorInfo> monitors);

 private:
  mutable std::mutex mutex_;
  std::vector<MonitorInfo> monitors_;
};

}  // namespace olvex::platform
