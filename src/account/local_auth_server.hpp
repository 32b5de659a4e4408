#pragma once
// The local authentication server's task: once the run's key pair exists it serves the routes
// of local_auth_routes.hpp on 127.0.0.1 at the state's port, for the rest of the run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "account/local_auth_state.hpp"
#include "shell/http_listener.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::account {

// Port from `first_port` with the probe's listener kept for the server, base URL, empty
// registry. The key pair is not started here: set-up does not wait for it, nor compete with it.
utils::Result<LocalYggServerState, std::string> init_local_yggdrasil_server(
    std::uint16_t first_port = kLocalAuthFirstPort);

// Serves the state's routes on its port (127.0.0.1 only), with the listener's limits of
// `limits` (its port, socket and body limit are the server's own: a 2 MiB body). Fails with
// the system's text when the port cannot be had.
utils::Result<std::unique_ptr<shell::HttpListener>, std::string> serve_local_yggdrasil(
    runtime::Runtime& runtime, LocalYggServerState state, shell::HttpListenerOptions limits = {});

// The background task: starts the key pair on its low-priority thread, binds, logs "Local
// Yggdrasil server listening on 127.0.0.1:<port>" and keeps serving until the process ends; a
// failed generation of the key ends the process with its text. A port taken meanwhile ends the
// task silently.
boost::asio::awaitable<void> local_yggdrasil_server_task(runtime::Runtime& runtime, LocalYggServerState state);

}  // namespace olvex::account
