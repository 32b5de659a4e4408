#pragma once
// Single instance: one launcher per user. The first launch listens on a Unix socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder under /tmp named after the
// identifier and the user id). A later launch connects, hands over its arguments and working
// folder as one JSON object, and ends; the running launcher checks that the peer is the same
// user (SO_PEERCRED), then runs the handler on the main thread, after the deep-link forwarding
// (deep_link.hpp). The later launch checks the listener's user the same way before it sends
// anything, since its arguments may be private.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class Environment;
}

namespace olvex::shell {

struct LaunchRequest {
  // The program path first.
  std::vector<std::string> args;
  std::string cwd;

  friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

using SingleInstanceHandler =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

// "<runtime folder>/<identifier>-single-instance.sock". The /tmp fallback folder is created
// with mode 0700 and refused when it is a link, belongs to someone else or is open to others.
utils::Result<std::filesystem::path, std::string> single_instance_socket_path(
    const platform::Environment& env, std::string_view identifier);

// Only the same user may hand a launch over.
bool peer_allowed(uid_t peer, uid_t self) noexcept;
// The user id of the process at the other end of a connected Unix socket.
utils::Result<uid_t, std::string> peer_uid(int socket_fd);

std::string encode_launch_request(const LaunchRequest& request);
utils::Result<LaunchRequest, std::string> decode_launch_request(std::string_view text);

enum class Handover { Delivered, NoRunningInstance };
// Connects to the running launcher and hands the request over. NoRunningInstance when nobody
// listens (no socket, or a socket left by a launcher that has ended).
utils::Result<Handover, std::string> hand_over_launch(const std::filesystem::path& socket,
                                                     const LaunchRequest& request);

// The listening side; stops listening and removes the socket when closed or destroyed.
class SingleInstanceListener {
 public:
  static utils::Result<std::shared_ptr<SingleInstanceListener>, std::string> listen(
      AppHandle app, std::filesystem::path socket, SingleInstanceHandler handler);
  ~SingleInstanceListener();
  void close();
  const std::filesystem::path& socket() const noexcept;

  struct Impl;

 private:
  explicit SingleInstanceListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

struct SingleInstanceOptions {
  // This launch, handed over when another launcher already runs.
  LaunchRequest launch;
  // Empty: single_instance_socket_path() of the process environment.
  std::filesystem::path socket;
  // Whether this launch goes to a launcher already listening. `olvex host`, which owns its data
  // folder before it is built, only listens: for the deep links handed to it.
  bool hand_over = true;
};

// The single-instance plugin. At start it hands this launch over to a running launcher and
// then fails the build with `handed_to_running_instance` set; otherwise it listens until the
// run ends. When no socket can be set up the launcher runs without the check (logged).
Plugin single_instance_plugin(SingleInstanceHandler handler, SingleInstanceOptions options);

}  // namespace olvex::shell
