#include <memory>
#include <utility>

#include "shell/app_handle.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/window.hpp"

namespace olvex::shell::bridge {

BridgeHost host_for(const AppHandle& app) {
  BridgeHost host;
  host.invoke = [app](Invocation call, Responder responder) {
    // Page calls are carried out on the main thread, as the shell's own calls are; the queue
    // takes copyable work, so the move-only call travels behind a shared pointer.
    auto pending = std::make_shared<std::pair<Invocation, Responder>>(std::move(call), std::move(responder));
    app.run_on_main([app, pending]() mutable {
      AppHandle handle = app;
      handle_invocation(handle, std::move(pending->first), std::move(pending->second));
    });
  };
  host.subscribe = [app](EventSink sink) { return app.subscribe(std::move(sink)); };
  host.unsubscribe = [app](SinkId id) { app.unsubscribe(id); };
  host.window_page = [app](std::string_view label) -> std::optional<std::string> {
    const auto window = app.get_window(label);
    if (!window) return std::nullopt;
    const WindowDefinition& definition = window->definition();
    if (definition.external_url) return std::nullopt;
    std::string page = definition.url.substr(0, definition.url.find_first_of("?#"));
    if (page.empty() || page.front() != '/') return std::nullopt;
    return page;
  };
  return host;
}

}  // namespace olvex::shell::bridge
