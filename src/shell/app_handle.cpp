#include "shell/app_handle.hpp"

#include <algorithm>
#include <utility>

#include "shell/app_core.hpp"

namespace olvex::shell {

void AppHandle::emit(std::string_view event, json::Value payload) const {
  core_->publish(EmittedEvent{std::string(event), std::nullopt, std::move(payload)});
}

void AppHandle::emit_to(std::string_view label, std::string_view event, json::Value payload) const {
  core_->publish(EmittedEvent{std::string(event), std::string(label), std::move(payload)});
}

void AppHandle::emit_json_to(std::string_view label, std::string_view event, std::string payload_json) const {
  core_->publish(EmittedEvent{std::string(event), std::string(label), json::Value(), std::move(payload_json)});
}

SinkId AppHandle::subscribe(EventSink sink) const {
  auto added = std::make_shared<EventSink>(std::move(sink));
  std::lock_guard lock(core_->sinks_mutex);
  const SinkId id = core_->next_sink++;
  auto next = std::make_shared<detail::AppCore::SinkList>(*core_->sinks);
  next->emplace_back(id, std::move(added));
  core_->sinks = std::move(next);
  return id;
}

void AppHandle::unsubscribe(SinkId id) const {
  // The list let go of, and with it the sink, goes after the lock: its clean-up may subscribe.
  std::shared_ptr<const detail::AppCore::SinkList> before;
  std::lock_guard lock(core_->sinks_mutex);
  const auto& now = *core_->sinks;
  if (std::none_of(now.begin(), now.end(), [id](const auto& entry) { return entry.first == id; })) return;
  auto next = std::make_shared<detail::AppCore::SinkList>(now);
  std::erase_if(*next, [id](const auto& entry) { return entry.first == id; });
  before = std::exchange(core_->sinks, std::move(next));
}

ManagedState& AppHandle::managed() const { return core_->managed; }
WindowManager& AppHandle::windows() const { return core_->windows; }
std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const { return core_->windows.get(label); }
TrayManager& AppHandle::trays() const { return core_->trays; }
platform::MonitorList& AppHandle::monitors() const { return *core_->monitors; }
std::optional<platform::MonitorInfo> AppHandle::primary_monitor() const { return core_->monitors->primary(); }
const AppContext& AppHandle::context() const { return *core_->context; }
const platform::AppPaths& AppHandle::paths() const { return *core_->paths; }
platform::UserRegistry& AppHandle::user_registry() const { return *core_->user_registry; }
runtime::Runtime& AppHandle::runtime() const { return *core_->runtime; }

void AppHandle::run_on_main(std::function<void()> work) const { core_->post(std::move(work)); }

std::size_t AppHandle::run_pending_main_work() const {
  std::size_t ran = 0;
  // Exit requests met here stay queued for the loop, in their place.
  std::deque<detail::MainItem> kept;
  while (auto item = core_->take(false)) {
    if (auto* work = std::get_if<std::function<void()>>(&*item)) {
      if (*work) (*work)();
      ++ran;
    } else {
      kept.push_back(std::move(*item));
    }
  }
  if (!kept.empty()) {
    std::lock_guard lock(core_->queue_mutex);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) core_->queue.push_front(std::move(*it));
  }
  return ran;
}

bool AppHandle::on_main_thread() const { return core_->main_thread.load() == std::this_thread::get_id(); }

void AppHandle::request_exit(std::optional<int> code) const { core_->post(detail::ExitRequest{code}); }

}  // namespace olvex::shell
