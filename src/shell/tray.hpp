#pragma once
// The tray icon model: what the launcher built (id, tooltip, icon, menu-less) and a handler
// that receives the icon's events. There is no status-notifier connection at this layer;
// front doors and tests deliver clicks through dispatch().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::shell {

class AppHandle;

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class MouseButtonState : std::uint8_t { Down, Up };

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  // Where the pointer was, in physical pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
};

using TrayIconHandler = std::function<void(AppHandle& app, const TrayIconEvent& event)>;

// RGBA pixels, 4 bytes per pixel, rows top to bottom.
struct TrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayIconSpec {
  std::string id;
  std::optional<std::string> tooltip;
  std::optional<TrayImage> icon;
  TrayIconHandler on_event;
};

class TrayIcon {
 public:
  explicit TrayIcon(TrayIconSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const noexcept { return spec_.id; }
  const std::optional<std::string>& tooltip() const noexcept { return spec_.tooltip; }
  bool has_icon() const noexcept { return spec_.icon.has_value(); }
  // Passes the event to the handler on the calling thread.
  void dispatch(AppHandle& app, const TrayIconEvent& event) const;

 private:
  TrayIconSpec spec_;
};

class TrayManager {
 public:
  // Fails with "tray icon id `x` is already in use" for a taken id, and with
  // "invalid tray icon: ..." for an icon whose pixel data does not match its size.
  utils::Result<std::shared_ptr<TrayIcon>, std::string> create(TrayIconSpec spec);
  std::shared_ptr<TrayIcon> get(std::string_view id) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<TrayIcon>> icons_;
};

}  // namespace olvex::shell
