#include "accelerator/ipv6/tunnel_start.hpp"

#include <boost/asio/this_coro.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "accelerator/ipv6/core_install.hpp"
#include "accelerator/ipv6/tunnel_config.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "accelerator/ipv6/warp_device.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "runtime/timeout.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/uuid.hpp"

namespace olvex::accelerator::ipv6 {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Done = utils::Result<void, std::string>;

// The answer of a start whose command was cancelled (no page waits for it; the log shows it).
constexpr std::string_view kStartCancelledMessage = "IPv6 免流启动已取消";

std::string errno_text(int code) { return utils::IoError::from_errno(code).to_string(); }

struct Socket {
  int fd = -1;
  Socket() = default;
  explicit Socket(int value) : fd(value) {}
  Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// "[address]:port" or "host:port" resolved without a name service for literals.
utils::Result<std::vector<sockaddr_in6>, std::string> resolve_v6(const std::string& target) {
  std::string host = target;
  std::string port;
  if (target.starts_with("[")) {
    const std::size_t close = target.find(']');
    if (close == std::string::npos) return utils::fail(std::string("invalid socket address syntax"));
    host = target.substr(1, close - 1);
    if (close + 1 < target.size() && target[close + 1] == ':') port = target.substr(close + 2);
  } else if (const std::size_t colon = target.rfind(':'); colon != std::string::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(host.c_str(), port.empty() ? "0" : port.c_str(), &hints, &found); code != 0) {
    return utils::fail(std::string(::gai_strerror(code)));
  }
  std::vector<sockaddr_in6> addresses;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    addresses.push_back(*reinterpret_cast<const sockaddr_in6*>(at->ai_addr));
  }
  ::freeaddrinfo(found);
  return addresses;
}

bool usable_source(const in6_addr& address) {
  const unsigned first = (static_cast<unsigned>(address.s6_addr[0]) << 8) | address.s6_addr[1];
  return (first & 0xE000) == 0x2000 || (first & 0xFE00) == 0xFC00;
}

struct Reserved {
  Socket listener;
  std::uint16_t port = 0;
};

utils::Result<Reserved, std::string> reserve_loopback_port() {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd < 0) return utils::fail(errno_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 1) != 0) {
    return utils::fail(errno_text(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return utils::fail(errno_text(errno));
  }
  return Reserved{std::move(listener), ntohs(address.sin_port)};
}

std::uint16_t mixed_port_of(const fs::path& config) {
  auto text = utils::read_file(config);
  if (!text) return 0;
  auto parsed = json::parse(*text);
  const json::Value* port = parsed && parsed->is_object() ? parsed->find("mixed-port") : nullptr;
  return port != nullptr && port->is_u64() && port->as_u64() <= 65535 ? static_cast<std::uint16_t>(port->as_u64()) : 0;
}

// The stop: TUN off (its failure does not matter), the core ended and forgotten, its
// configuration removed.
asio::awaitable<Done> end_core(Ipv6Service& service, const Ipv6Host& host, const fs::path& root) {
  if (service.core) {
    json::Value tun_off = json::Value::object({{"tun", json::Value::object({{"enable", json::Value(false)}})}});
    std::string method = "PATCH";
    std::string path = "/configs";
    auto ignored = co_await ipv6_http_body(host.sleeper, service.controller_port, service.controller_secret,
                                           std::move(method), std::move(path), std::move(tun_off));
    (void)ignored;
  }
  // Waits for the core's processes to end (seconds at most) on the blocking pool. The whole end
  // is the job's, and the service stays held until it is over, cancelled or not: a start let in
  // earlier would have its files removed and the subreaper cleared under it. A job that never
  // ran leaves the service as it was, the core still running in it.
  auto ending = [&service, root]() -> Done {
    service.controller_secret.clear();
    return forget_core(service, root);
  };
  co_return co_await runtime::run_blocking_borrowing(std::move(ending));
}

// A failure from the launch on: the stop first, and its own failure wins.
asio::awaitable<Done> stop_then_fail(Ipv6Service& service, const Ipv6Host& host, const fs::path& root,
                                     std::string message) {
  auto stopped = co_await ipv6_tunnel_stop(service, host, root);
  if (!stopped) co_return stopped;
  co_return utils::fail(std::move(message));
}

std::uint64_t unix_millis() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

Done probe_ipv6_route(const std::string& target) {
  auto binds = resolve_v6("[::]:0");
  if (!binds) return utils::fail(std::move(binds).error());
  Socket socket;
  std::string last = "could not resolve to any address";
  for (const sockaddr_in6& address : *binds) {
    Socket candidate(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (candidate.fd >= 0 && ::bind(candidate.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      socket = std::move(candidate);
      break;
    }
    last = errno_text(errno);
  }
  if (socket.fd < 0) return utils::fail(std::move(last));
  auto peers = resolve_v6(target);
  bool connected = false;
  for (const sockaddr_in6& peer : peers ? *peers : std::vector<sockaddr_in6>{}) {
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
      connected = true;
      break;
    }
  }
  if (!connected) return utils::fail(std::string(kNoRouteMessage));
  sockaddr_in6 local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return utils::fail(errno_text(errno));
  if (local.sin6_family != AF_INET6 || !usable_source(local.sin6_addr)) return utils::fail(std::string(kNoAddressMessage));
  return utils::ok;
}

asio::awaitable<Done> ipv6_tunnel_start(Ipv6Service& service, const Ipv6Host& host, fs::path root,
                                        std::vector<std::string> bypass) {
  if (!process_elevated()) co_return utils::fail(std::string(kNotElevatedMessage));
  auto before = co_await ipv6_status_snapshot(service, root);
  if (!before) co_return utils::fail(std::move(before).error());
  if (service.core) co_return utils::fail(std::string(kAlreadyRunningMessage));
  // What a killed launcher's core left running (a child in a session of its own) goes first. It
  // removes the run record at its end, so the service stays held until it is over, cancelled or
  // not, as for the writes below: a start let in earlier would lose its own record, or have its
  // files replaced by this one's.
  auto leftovers = [dir = root] { end_core_left_behind(dir); };
  (void)co_await runtime::spawn_blocking_borrowing(std::move(leftovers));
  // The whole core is read and hashed: tens of MiB, off the workers.
  auto check = [dir = root] { return verify_installed_core(dir); };
  if (auto core = co_await runtime::run_blocking(std::move(check)); !core) co_return core;
  auto rules = normalize_bypass_rules(bypass);
  if (!rules) co_return utils::fail(std::move(rules).error());
  if (auto route = probe_ipv6_route(utils::addresses::endpoints().ipv6_route_probe); !route) co_return route;

  auto stored = read_warp_device(root);
  if (!stored) co_return utils::fail(std::move(stored).error());
  WarpDevice device;
  if (*stored) {
    device = std::move(**stored);
  } else {
    auto registered = co_await register_warp_device(host, root);
    if (!registered) co_return utils::fail(std::move(registered).error());
    device = std::move(*registered);
  }

  auto controller = reserve_loopback_port();
  if (!controller) co_return utils::fail(std::move(controller).error());
  auto mixed = reserve_loopback_port();
  if (!mixed) co_return utils::fail(std::move(mixed).error());
  service.controller_port = controller->port;
  service.controller_secret = utils::Uuid::v4().hyphenated();
  auto config = build_core_config(device, *rules, controller->port, mixed->port, service.controller_secret);
  if (!config) co_return utils::fail(std::move(config).error());
  const std::string mark = new_core_mark();
  // Flushed writes, on the blocking pool. The mark's record comes before the launch, so a
  // launcher killed at any point after it leaves what the next start needs to end the core's
  // processes.
  auto write_files = [dir = root, settings = Ipv6Settings{*rules}, text = core_config_text(*config), mark,
                      ops = &host.ops()]() -> Done {
    if (auto written = write_ipv6_settings(dir, settings, *ops); !written) return written;
    // Key and secret: for the user alone.
    if (auto written = utils::write_file_atomically_with_mode(dir / kConfigFile, text, 0600, *ops); !written) {
      return utils::fail(written.error().to_string());
    }
    return write_core_record(dir, mark, *ops);
  };
  if (auto written = co_await runtime::run_blocking_borrowing(std::move(write_files)); !written) co_return written;
  // The wait above outlasts a cancellation: a start cancelled meanwhile launches no core that
  // nobody waits for, and takes back the configuration that holds its key and secret.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    service.controller_secret.clear();
    // Cleared, or the wait below would end at once with the cancellation.
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    auto removing = [dir = root] { return remove_config(dir); };
    (void)co_await runtime::run_blocking_borrowing(std::move(removing));
    co_return utils::fail(std::string(kStartCancelledMessage));
  }
  controller = utils::fail(std::string());
  mixed = utils::fail(std::string());

  auto core = launch_tunnel_core(root, mark);
  if (!core) {
    std::string failure = std::move(core).error();
    auto stopped = co_await stop_then_fail(service, host, root, std::move(failure));
    co_return stopped;
  }
  service.core = std::move(*core);

  auto waiting = wait_for_core_ready(service, host, root);
  auto ready = co_await runtime::with_timeout(std::move(waiting), kReadyLimit, host.sleeper);
  if (!ready || !*ready) {
    std::string failure = ready ? std::move(*ready).error() : std::string(kReadyTimeoutMessage);
    auto stopped = co_await stop_then_fail(service, host, root, std::move(failure));
    co_return stopped;
  }
  service.last_error.reset();

  const std::uint16_t mixed_port = mixed_port_of(root / kConfigFile);
  auto checked = co_await check_tunnel_ipv6(host, mixed_port);
  if (!checked) {
    OLVEX_LOG_WARN(kLogTarget, "IPv6 tunnel check failed: {}", checked.error());
    std::string failure(kTunnelCheckMessage);
    auto stopped = co_await stop_then_fail(service, host, root, std::move(failure));
    co_return stopped;
  }
  service.started_at = unix_millis();
  co_return utils::ok;
}

asio::awaitable<Done> ipv6_tunnel_stop(Ipv6Service& service, const Ipv6Host& host, fs::path root) {
  co_return co_await end_core(service, host, root);
}

asio::awaitable<void> ipv6_exit_cleanup(runtime::AsyncMutex<Ipv6Service>& managed, const Ipv6Host& host) {
  auto root = ipv6_root_dir(host);
  if (!root) co_return;
  auto service = co_await managed.lock();
  auto ended = co_await end_core(*service, host, *root);
  if (!ended) OLVEX_LOG_ERROR(kLogTarget, "IPv6 cleanup failed: {}", ended.error());
}

}  // namespace olvex::accelerator::ipv6
