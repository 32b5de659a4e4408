#include "shell/app_manifest.hpp"

#include <algorithm>

#include "platform/app_paths.hpp"

namespace olvex::shell {

namespace {

bool label_matches(std::string_view pattern, std::string_view label) {
  if (!pattern.empty() && pattern.back() == '*') {
    return label.starts_with(pattern.substr(0, pattern.size() - 1));
  }
  return pattern == label;
}

WindowDefinition game_window(std::string label, std::string url, std::string title) {
  WindowDefinition w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::move(title);
  w.size = {800, 550};
  w.min_size = LogicalSize{640, 440};
  w.create_at_start = false;
  w.visible = true;
  w.centered = true;
  w.decorations = true;
  w.resizable = true;
  w.drag_drop = false;
  return w;
}

}  // namespace

bool AccessPolicy::allows(const AccessData& access, std::string_view window_label,
                          std::string_view command) const {
  if (access.caller == CallerKind::CommandLine) return command_line_allowed;
  const bool remote = access.caller == CallerKind::RemotePage;
  for (const Capability& capability : capabilities) {
    if (remote && !capability.remote_pages) continue;
    const bool window_ok = std::any_of(capability.windows.begin(), capability.windows.end(),
                                       [&](const std::string& p) { return label_matches(p, window_label); });
    if (!window_ok) continue;
    const bool command_ok = std::any_of(capability.commands.begin(), capability.commands.end(),
                                        [&](const std::string& c) { return c == "*" || c == command; });
    if (command_ok) return true;
  }
  return false;
}

const WindowDefinition* AppManifest::find_window(std::string_view label) const {
  for (const WindowDefinition& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

AppManifest launcher_manifest() {
  AppManifest m;
  m.product_name = "OLVEX";
  m.identifier = std::string(platform::kAppIdentifier);
  m.version = OLVEX_VERSION;

  WindowDefinition main;
  main.label = "main";
  main.url = "/";
  main.title = "OLVEX";
  main.size = {800, 550};
  main.min_size = LogicalSize{800, 550};
  main.create_at_start = true;
  main.centered = true;
  main.visible = false;
  main.decorations = false;
  main.transparent = true;
  main.drag_drop = true;
  m.windows.push_back(main);

  m.windows.push_back(game_window("game_error", "/standalone/game-error", "Game Error"));
  m.windows.push_back(game_window("game_log", "/standalone/game-log", "Game Log"));

  WindowDefinition popup;
  popup.label = "tray_popup";
  popup.url = "/tray-popup";
  popup.title = "OLVEX";
  popup.size = {268, 300};
  popup.min_size = LogicalSize{240, 160};
  popup.create_at_start = true;
  popup.visible = false;
  popup.decorations = false;
  popup.transparent = true;
  popup.resizable = false;
  popup.centered = false;
  popup.always_on_top = true;
  popup.skip_taskbar = true;
  popup.drag_drop = false;
  m.windows.push_back(popup);

  m.deep_link_schemes = {"olvex"};

  // The launcher's own pages, in any of its windows, may call every command; a page loaded
  // from an external address may call none.
  Capability pages;
  pages.identifier = "launcher-pages";
  pages.windows = {"*"};
  pages.remote_pages = false;
  pages.commands = {"*"};
  m.access.capabilities.push_back(pages);
  m.access.command_line_allowed = true;
  return m;
}

}  // namespace olvex::shell
