#pragma once
// The tray pop-up. It ("tray_popup") opens at the bottom-right of
// the primary monitor's work area, sized by its view, and hides itself when it loses the
// focus; its page learns what to show from "tray-popup-open" {"view", "message"}.
//
// Window operations on the pop-up ignore their failures: a pop-up that cannot be sized or
// shown is no reason to fail the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/monitors.hpp"
#include "shell/app_handle.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::lib {

inline constexpr std::string_view kTrayPopupLabel = "tray_popup";
inline constexpr std::string_view kTrayPopupOpenEvent = "tray-popup-open";

// The logical size of a view: "friends" 360 x 560, "notification" 268 x 200, any other
// (the tray menu's "menu") 268 x 300.
shell::LogicalSize tray_popup_view_size(std::string_view view);

struct PopupPlacement {
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
  friend bool operator==(const PopupPlacement&, const PopupPlacement&) = default;
};
// Size and place for a view on a monitor: the size at the monitor's scale, its height kept
// 24 logical pixels short of the work area's, 12 logical pixels from its right and bottom.
PopupPlacement tray_popup_placement(const platform::MonitorInfo& monitor, std::string_view view);

// The monitor the pop-up opens on: the one whose work area holds the point (0, 0), else the
// primary (the first); none when no monitor is known.
std::optional<platform::MonitorInfo> tray_popup_monitor(const std::vector<platform::MonitorInfo>& monitors);

// {"view": view, "message": message or null}
json::Value tray_popup_payload(std::string_view view, const std::optional<std::string>& message);

void place_tray_popup(shell::AppHandle& app, shell::Window& popup, std::string_view view);
// Places the pop-up, leaves it out of the taskbar, shows and focuses it, then emits
// "tray-popup-open" to every window. Nothing happens without a "tray_popup" window. Called off
// the main thread (the presence heartbeat runs on a runtime worker), it hands all of that to the
// main thread's queue and returns at once.
void show_tray_popup(shell::AppHandle& app, std::string_view view, std::optional<std::string> message);
// The body of the command `resize`: places the pop-up for the view without showing it.
void resize_tray_popup(shell::AppHandle& app, std::string_view view);

// Hides the pop-up when it loses the focus.
void tray_popup_event_handler(shell::AppHandle& app, const shell::WindowEvent& event);
// Set-up's step for the pop-up: out of the taskbar, and the event handler attached. Skipped
// without a "tray_popup" window.
void prepare_tray_popup_window(shell::AppHandle& app);

// Left click released: show and focus "main"; right click released: the pop-up's "menu".
void tray_icon_event_handler(shell::AppHandle& app, const shell::TrayIconEvent& event);
// The tray icon "main" with the tooltip "OLVEX", the manifest's icon when it has a usable one,
// no menu and the handler above.
utils::Result<std::shared_ptr<shell::TrayIcon>, std::string> create_launcher_tray_icon(shell::AppHandle& app);

// `resize`.
void register_tray_commands(shell::CommandRegistry& commands);

}  // namespace olvex::lib
