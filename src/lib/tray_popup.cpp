#include "lib/tray_popup.hpp"

#include <cmath>
#include <limits>

#include "shell/app_context.hpp"
#include "shell/command_registry.hpp"

namespace olvex::lib {

namespace {

constexpr double kEdgeMargin = 12;
constexpr double kHeightAllowance = 24;

std::uint32_t clamp_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

std::int64_t clamp_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(value);
}

// The signed 32-bit arithmetic of window positions: results wrap as they would there.
std::int32_t wrap_i32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

shell::LogicalSize tray_popup_view_size(std::string_view view) {
  if (view == "friends") return {360, 560};
  if (view == "notification") return {268, 200};
  return {268, 300};
}

PopupPlacement tray_popup_placement(const platform::MonitorInfo& monitor, std::string_view view) {
  const shell::LogicalSize logical = tray_popup_view_size(view);
  const double scale = monitor.scale;
  const std::uint32_t width = clamp_u32(std::ceil(logical.width * scale));
  std::uint32_t height = clamp_u32(std::ceil(logical.height * scale));
  const std::int64_t room =
      static_cast<std::int64_t>(monitor.height) - static_cast<std::int64_t>(clamp_u32(std::trunc(kHeightAllowance * scale)));
  const std::uint32_t limit = room > 0 ? static_cast<std::uint32_t>(room) : 0;
  if (height > limit) height = limit;
  const std::int64_t margin = clamp_i32(std::trunc(kEdgeMargin * scale));

  PopupPlacement placement;
  placement.size = {width, height};
  placement.position.x = wrap_i32(std::int64_t{monitor.x} + std::int64_t{monitor.width} - std::int64_t{width} - margin);
  placement.position.y = wrap_i32(std::int64_t{monitor.y} + std::int64_t{monitor.height} - std::int64_t{height} - margin);
  return placement;
}

std::optional<platform::MonitorInfo> tray_popup_monitor(const std::vector<platform::MonitorInfo>& monitors) {
  for (const platform::MonitorInfo& monitor : monitors) {
    const bool holds_origin = monitor.x <= 0 && monitor.y <= 0 &&
                              std::int64_t{monitor.x} + monitor.width > 0 && std::int64_t{monitor.y} + monitor.height > 0;
    if (holds_origin) return monitor;
  }
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

json::Value tray_popup_payload(std::string_view view, const std::optional<std::string>& message) {
  return json::Value::object({{"view", json::Value(view)}, {"message", message ? json::Value(*message) : json::Value()}});
}

void place_tray_popup(shell::AppHandle& app, shell::Window& popup, std::string_view view) {
  const auto monitor = tray_popup_monitor(app.monitors().monitors());
  if (!monitor) return;
  const PopupPlacement placement = tray_popup_placement(*monitor, view);
  (void)popup.set_size(placement.size);
  (void)popup.set_position(placement.position);
}

namespace {

void show_tray_popup_here(shell::AppHandle& app, std::string_view view, const std::optional<std::string>& message) {
  const auto popup = app.get_window(kTrayPopupLabel);
  if (!popup) return;
  place_tray_popup(app, *popup, view);
  (void)popup->set_skip_taskbar(true);
  (void)popup->show();
  // Last, so that the pop-up does not take a focus change of its own showing as a reason to hide.
  (void)popup->set_focus();
  app.emit(kTrayPopupOpenEvent, tray_popup_payload(view, message));
}

}  // namespace

void show_tray_popup(shell::AppHandle& app, std::string_view view, std::optional<std::string> message) {
  // Each window operation is safe from any thread, but the showing is one sequence (placed for
  // its view, shown, focused, then the pages told) that the tray's clicks, the page calls and the
  // focus-lost hide run on the main thread. A worker running it beside them would leave the
  // pop-up sized for one view while its page shows another, or hidden right after its focus.
  if (app.on_main_thread()) {
    show_tray_popup_here(app, view, message);
    return;
  }
  app.run_on_main([app, view = std::string(view), message = std::move(message)]() mutable {
    show_tray_popup_here(app, view, message);
  });
}

void resize_tray_popup(shell::AppHandle& app, std::string_view view) {
  if (const auto popup = app.get_window(kTrayPopupLabel)) place_tray_popup(app, *popup, view);
}

void tray_popup_event_handler(shell::AppHandle& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::FocusLost) return;
  if (const auto popup = app.get_window(kTrayPopupLabel)) (void)popup->hide();
}

void prepare_tray_popup_window(shell::AppHandle& app) {
  const auto popup = app.get_window(kTrayPopupLabel);
  if (!popup) return;
  (void)popup->set_skip_taskbar(true);
  // Weak: the window belongs to the application and must not keep it alive.
  popup->on_window_event([weak = shell::WeakAppHandle(app)](const shell::WindowEvent& event) {
    if (auto alive = weak.lock()) tray_popup_event_handler(*alive, event);
  });
}

void tray_icon_event_handler(shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind != shell::TrayIconEvent::Kind::Click || event.state != shell::MouseButtonState::Up) return;
  if (event.button == shell::MouseButton::Left) {
    if (const auto main = app.get_window("main")) {
      (void)main->show();
      (void)main->set_focus();
    }
  } else if (event.button == shell::MouseButton::Right) {
    show_tray_popup(app, "menu", std::nullopt);
  }
}

utils::Result<std::shared_ptr<shell::TrayIcon>, std::string> create_launcher_tray_icon(shell::AppHandle& app) {
  shell::TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = "OLVEX";
  spec.on_event = tray_icon_event_handler;
  if (const auto& icon = app.context().icon) {
    spec.icon = shell::TrayImage{icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()}};
  }
  auto created = app.trays().create(spec);
  if (created || !spec.icon) return created;
  // An icon that does not convert is left out rather than failing the tray.
  spec.icon.reset();
  return app.trays().create(std::move(spec));
}

void register_tray_commands(shell::CommandRegistry& commands) {
  commands.add("resize", [](shell::CommandContext& ctx, std::string view) { resize_tray_popup(ctx.app, view); });
}

}  // namespace olvex::lib
