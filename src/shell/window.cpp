#include "shell/window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace olvex::shell {

namespace {

std::uint32_t to_physical(double logical, double scale) {
  const double value = std::ceil(logical * scale);
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

Window::Window(WindowDefinition definition, const std::optional<platform::MonitorInfo>& monitor)
    : definition_(std::move(definition)) {
  const double scale = monitor && monitor->scale > 0 ? monitor->scale : 1.0;
  geometry_.size = {to_physical(definition_.size.width, scale), to_physical(definition_.size.height, scale)};
  geometry_.decorations = definition_.decorations;
  if (definition_.centered && monitor) {
    const auto middle = [](std::int32_t origin, std::uint32_t area, std::uint32_t size) {
      const std::int64_t offset = (static_cast<std::int64_t>(area) - static_cast<std::int64_t>(size)) / 2;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(origin + offset, std::numeric_limits<std::int32_t>::min(),
                                                                 std::numeric_limits<std::int32_t>::max()));
    };
    geometry_.position = {middle(monitor->x, monitor->width, geometry_.size.width),
                          middle(monitor->y, monitor->height, geometry_.size.height)};
  }
  visible_ = definition_.visible;
  skip_taskbar_ = definition_.skip_taskbar;
}

Window::Status Window::record(std::string operation) {
  if (failure_) return utils::fail(*failure_);
  operations_.push_back(std::move(operation));
  return utils::ok;
}

Window::Status Window::show() {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record("show"));
  visible_ = true;
  return utils::ok;
}

Window::Status Window::hide() {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record("hide"));
  visible_ = false;
  focused_ = false;
  return utils::ok;
}

Window::Status Window::set_focus() {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record("focus"));
  focused_ = true;
  return utils::ok;
}

Window::Status Window::set_size(PhysicalSize size) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record("size " + std::to_string(size.width) + "x" + std::to_string(size.height)));
  geometry_.size = size;
  return utils::ok;
}

Window::Status Window::set_position(PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record("position " + std::to_string(position.x) + "," + std::to_string(position.y)));
  geometry_.position = position;
  return utils::ok;
}

Window::Status Window::set_skip_taskbar(bool skip) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record(skip ? "skip_taskbar true" : "skip_taskbar false"));
  skip_taskbar_ = skip;
  return utils::ok;
}

Window::Status Window::set_maximized(bool maximized) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record(maximized ? "maximized true" : "maximized false"));
  geometry_.maximized = maximized;
  return utils::ok;
}

Window::Status Window::set_fullscreen(bool fullscreen) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record(fullscreen ? "fullscreen true" : "fullscreen false"));
  geometry_.fullscreen = fullscreen;
  return utils::ok;
}

Window::Status Window::set_decorations(bool decorations) {
  std::lock_guard lock(mutex_);
  OLVEX_CHECK(record(decorations ? "decorations true" : "decorations false"));
  geometry_.decorations = decorations;
  return utils::ok;
}

void Window::fail_operations(std::string error_text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error_text);
}

bool Window::is_visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool Window::is_focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

bool Window::skips_taskbar() const {
  std::lock_guard lock(mutex_);
  return skip_taskbar_;
}

WindowGeometry Window::geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

void Window::apply_geometry(const WindowGeometry& geometry) {
  std::lock_guard lock(mutex_);
  geometry_ = geometry;
}

std::vector<std::string> Window::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void Window::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void Window::dispatch_event(const WindowEvent& event) {
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (event.kind == WindowEvent::Kind::FocusLost) focused_ = false;
    if (event.kind == WindowEvent::Kind::Focused) focused_ = true;
    handlers = handlers_;
  }
  for (const auto& handler : handlers) handler(event);
}

WindowManager::WindowManager(MonitorSource primary_monitor) : primary_monitor_(std::move(primary_monitor)) {}

utils::Result<std::shared_ptr<Window>, std::string> WindowManager::create(WindowDefinition definition) {
  if (!valid_label(definition.label)) {
    return utils::fail("invalid window label `" + definition.label + "`");
  }
  const auto monitor = primary_monitor_ ? primary_monitor_() : std::nullopt;
  std::vector<std::function<void(Window&)>> hooks;
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(mutex_);
    for (const auto& existing : windows_) {
      if (existing->label() == definition.label) {
        return utils::fail("a window with label `" + definition.label + "` already exists");
      }
    }
    window = std::make_shared<Window>(std::move(definition), monitor);
    windows_.push_back(window);
    hooks = created_hooks_;
  }
  for (const auto& hook : hooks) hook(*window);
  return window;
}

std::shared_ptr<Window> WindowManager::get(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> WindowManager::all() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::vector<std::string> WindowManager::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

bool WindowManager::close(std::string_view label) {
  std::shared_ptr<Window> closed;
  bool last = false;
  std::vector<std::function<void(Window&, bool)>> hooks;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const auto& window) { return window->label() == label; });
    if (it == windows_.end()) return false;
    closed = *it;
    windows_.erase(it);
    last = windows_.empty();
    hooks = closed_hooks_;
  }
  closed->dispatch_event(WindowEvent{WindowEvent::Kind::Destroyed});
  for (const auto& hook : hooks) hook(*closed, last);
  return true;
}

void WindowManager::on_created(std::function<void(Window&)> hook) {
  std::lock_guard lock(mutex_);
  created_hooks_.push_back(std::move(hook));
}

void WindowManager::on_closed(std::function<void(Window&, bool)> hook) {
  std::lock_guard lock(mutex_);
  closed_hooks_.push_back(std::move(hook));
}

}  // namespace olvex::shell
