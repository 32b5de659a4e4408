#include "account/local_auth_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "account/local_auth_routes.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account {

utils::Result<LocalYggServerState, std::string> init_local_yggdrasil_server(std::uint16_t first_port) {
  OLVEX_TRY(auto reserved, reserve_free_port(first_port));
  LocalYggServerState state;
  state.port = reserved.first;
  state.listener = std::move(reserved.second);
  state.base_url = "http://localhost:" + std::to_string(state.port);
  return state;
}

utils::Result<std::unique_ptr<shell::HttpListener>, std::string> serve_local_yggdrasil(
    runtime::Runtime& runtime, LocalYggServerState state, shell::HttpListenerOptions limits) {
  shell::HttpListenerOptions options = limits;
  options.port = state.port;
  options.listening_socket = state.listener ? state.listener->fd() : -1;
  options.max_body_bytes = kLocalAuthMaxBody;
  auto handler = [state = std::move(state)](const shell::PlainHttpRequest& request) {
    return handle_local_auth_request(state, request);
  };
  return shell::HttpListener::start(runtime, std::move(handler), options);
}

namespace {

// The server runs until the process ends; nothing stops it.
void keep_for_the_run(std::unique_ptr<shell::HttpListener> listener) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<shell::HttpListener>>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(listener));
}

}  // namespace

boost::asio::awaitable<void> local_yggdrasil_server_task(runtime::Runtime& runtime, LocalYggServerState state) {
  // Start-up is over when the background tasks run: the key is made on a low-priority thread
  // from here. The server serves at once; a route that needs the key before it exists makes it.
  ServerKeyPair::instance().start_in_background();
  const std::uint16_t port = state.port;
  auto listener = serve_local_yggdrasil(runtime, std::move(state));
  if (!listener) co_return;
  OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server listening on 127.0.0.1:{}", port);
  keep_for_the_run(std::move(*listener));
  auto job = [] { return ServerKeyPair::instance().wait_unhurried(); };
  auto made = co_await runtime::spawn_blocking(std::move(job));
  if (!made || !*made) {
    const std::string text = !made ? std::string("Failed to generate private key") : made->error();
    OLVEX_LOG_ERROR("app_lib", "{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Without its key the launcher cannot go on, as when set-up fails.
    std::_Exit(1);
  }
}

}  // namespace olvex::account
