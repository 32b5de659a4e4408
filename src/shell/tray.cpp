#include "shell/tray.hpp"

#include <algorithm>

#include "shell/app_handle.hpp"

namespace olvex::shell {

void TrayIcon::dispatch(AppHandle& app, const TrayIconEvent& event) const {
  if (spec_.on_event) spec_.on_event(app, event);
}

utils::Result<std::shared_ptr<TrayIcon>, std::string> TrayManager::create(TrayIconSpec spec) {
  if (spec.icon) {
    const std::uint64_t expected = std::uint64_t{spec.icon->width} * spec.icon->height * 4;
    if (spec.icon->width == 0 || spec.icon->height == 0 || spec.icon->rgba.size() != expected) {
      return utils::fail(std::string("invalid tray icon: the pixel data does not match the icon's size"));
    }
  }
  std::lock_guard lock(mutex_);
  for (const auto& icon : icons_) {
    if (icon->id() == spec.id) return utils::fail("tray icon id `" + spec.id + "` is already in use");
  }
  auto icon = std::make_shared<TrayIcon>(std::move(spec));
  icons_.push_back(icon);
  return icon;
}

std::shared_ptr<TrayIcon> TrayManager::get(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const auto& icon) { return icon->id() == id; });
  return it == icons_.end() ? nullptr : *it;
}

}  // namespace olvex::shell
