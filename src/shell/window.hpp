#pragma once
// The window model. There are no real windows on Linux at this layer: a Window records what
// the launcher asked of it (visibility, focus, size, position, taskbar, maximised, full screen,
// decorations) in the order asked, and passes window events (focus lost, moved, closed...) to
// its handlers. Front doors and tests drive it through dispatch_event().
//
// Every operation may be called from any thread; they take effect at once, in call order.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/monitors.hpp"
#include "shell/window_definition.hpp"
#include "utils/result.hpp"

namespace olvex::shell {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct WindowEvent {
  enum class Kind : std::uint8_t { Focused, FocusLost, Moved, Resized, CloseRequested, Destroyed };
  Kind kind = Kind::Focused;
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// The part of a window the window-state file keeps.
struct WindowGeometry {
  PhysicalSize size;
  PhysicalPosition position;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

class Window {
 public:
  using Status = utils::Result<void, std::string>;

  // Sizes come from the definition's logical sizes at the monitor's scale; a centred window is
  // placed in the middle of the monitor's work area.
  Window(WindowDefinition definition, const std::optional<platform::MonitorInfo>& monitor);

  const std::string& label() const noexcept { return definition_.label; }
  const WindowDefinition& definition() const noexcept { return definition_; }

  Status show();
  Status hide();
  Status set_focus();
  Status set_size(PhysicalSize size);
  Status set_position(PhysicalPosition position);
  Status set_skip_taskbar(bool skip);
  Status set_maximized(bool maximized);
  Status set_fullscreen(bool fullscreen);
  Status set_decorations(bool decorations);
  // Makes the window fail every operation from now on (a destroyed native window), for tests.
  void fail_operations(std::string error_text);

  bool is_visible() const;
  bool is_focused() const;
  bool skips_taskbar() const;
  WindowGeometry geometry() const;
  void apply_geometry(const WindowGeometry& geometry);
  // "show", "hide", "focus", "size 402x450", "position 1500,572", "skip_taskbar true"...
  std::vector<std::string> operations() const;

  void on_window_event(WindowEventHandler handler);
  // Delivers the event to every handler, after the model has taken it in (a lost focus clears
  // the focus mark). Handlers run on the calling thread, outside the window's lock.
  void dispatch_event(const WindowEvent& event);

 private:
  Status record(std::string operation);  // with mutex_ held

  WindowDefinition definition_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  bool visible_ = false;
  bool focused_ = false;
  bool skip_taskbar_ = false;
  WindowGeometry geometry_;
  std::vector<std::string> operations_;
  std::vector<WindowEventHandler> handlers_;
};

class WindowManager {
 public:
  // The monitor new windows open on (the primary one); none: scale 1 at the origin.
  using MonitorSource = std::function<std::optional<platform::MonitorInfo>()>;
  explicit WindowManager(MonitorSource primary_monitor = {});

  // Creates the window from the definition. Fails with "a window with label `x` already exists"
  // when the label is taken, and with "invalid window label `x`" for an empty label or one with
  // characters other than ASCII letters, digits, "-", "/", ":" and "_".
  utils::Result<std::shared_ptr<Window>, std::string> create(WindowDefinition definition);
  std::shared_ptr<Window> get(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> all() const;
  std::vector<std::string> labels() const;
  // Removes the window (closed by the user); answers whether there was one.
  bool close(std::string_view label);
  // Called with each window right after it was created (the window-state restore).
  void on_created(std::function<void(Window&)> hook);
  // Called after a window was closed, with the window and whether it was the last one.
  void on_closed(std::function<void(Window&, bool last)> hook);

 private:
  MonitorSource primary_monitor_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::vector<std::function<void(Window&)>> created_hooks_;
  std::vector<std::function<void(Window&, bool)>> closed_hooks_;
};

}  // namespace olvex::shell
