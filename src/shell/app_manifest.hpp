#pragma once
// The application manifest: the identity, the window definitions, the deep-link schemes and
// the command access policy, in one place. The launcher's own manifest is launcher_manifest();
// tests build smaller ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.hpp"
#include "shell/tray.hpp"

namespace olvex::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowDefinition {
  std::string label;
  // A path of the embedded page table ("/", "/tray-popup"), or an external address.
  std::string url;
  bool external_url = false;
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  // Made while the application is built; the others are templates for explicit creation.
  bool create_at_start = true;
  bool visible = true;
  bool centered = false;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;

  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// Which callers may call which of the launcher's commands. A capability names the window
// labels it covers (an exact label, or a prefix ending in "*"), whether it covers pages from
// outside the embedded table, and the commands (exact names, or "*" for every command).
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool remote_pages = false;
  std::vector<std::string> commands;
};

struct AccessPolicy {
  std::vector<Capability> capabilities;
  // `olvex invoke` and `olvex host` run in the user's own session with the user's rights.
  bool command_line_allowed = true;

  // True when some capability covers this caller, window and command.
  bool allows(const AccessData& access, std::string_view window_label,
              std::string_view command) const;
};

struct AppManifest {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::vector<WindowDefinition> windows;
  std::vector<std::string> deep_link_schemes;
  AccessPolicy access;
  // The default window icon, which set-up also gives the tray icon; none in this build.
  std::optional<TrayImage> icon;

  const WindowDefinition* find_window(std::string_view label) const;
};

// The launcher's manifest: identifier "Olvex", the windows "main", "game_error", "game_log" and
// "tray_popup" in this order, the deep-link scheme "olvex", and a policy that lets the
// launcher's own pages in its own windows call every command and denies external pages.
AppManifest launcher_manifest();

}  // namespace olvex::shell
