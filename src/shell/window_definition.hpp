#pragma once
// A window definition of the application context, keyed by its label.

#include <optional>
#include <string>

namespace olvex::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// One window, keyed by its label. The defaults are the shell's for a window that sets nothing.
struct WindowDefinition {
  std::string label;
  // A path of the embedded page table ("/", "/tray-popup"), or an external address.
  std::string url;
  bool external_url = false;
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<LogicalPosition> position;
  // Made while the application is built; the others are templates for explicit creation.
  bool create_at_start = true;
  bool centered = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  // Files dropped from the desktop reach the web view.
  bool drag_drop = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool content_protected = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool visible_on_all_workspaces = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;

  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

}  // namespace olvex::shell
