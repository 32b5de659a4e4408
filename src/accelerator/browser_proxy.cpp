#include "accelerator/browser_proxy.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "accelerator/github_tunnel.hpp"
#include "accelerator/proxy_request.hpp"
#include "accelerator/proxy_socket.hpp"
#include "platform/tcp_peer_owner.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"

namespace olvex::accelerator {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kHeadTimeLimit = std::chrono::seconds(10);
constexpr auto kDirectTimeLimit = std::chrono::seconds(10);
// Out of descriptors, say: a pause instead of a loop that spins on the same failure.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

utils::IoError failure(utils::IoErrorKind kind, std::string_view message) {
  return utils::IoError::custom(kind, std::string(message));
}

asio::awaitable<utils::Result<std::string, utils::IoError>> read_request_head(BufferedSocket& client,
                                                                              runtime::Sleeper& sleeper) {
  auto timed = co_await runtime::with_timeout(read_head(client, kProxyHeadLimit), kHeadTimeLimit, sleeper);
  if (!timed) co_return utils::fail(failure(utils::IoErrorKind::TimedOut, "Proxy header timeout"));
  auto head = std::move(*timed);
  if (head) co_return std::move(*head);
  switch (head.error().kind) {
    case HeadReadError::Kind::TooLarge:
      co_return utils::fail(failure(utils::IoErrorKind::InvalidInput, "Proxy headers exceed limit"));
    case HeadReadError::Kind::Ended:
      co_return utils::fail(failure(utils::IoErrorKind::UnexpectedEof, "Incomplete proxy headers"));
    case HeadReadError::Kind::Io:
      break;
  }
  co_return utils::fail(head.error().io);
}

asio::awaitable<utils::Result<BufferedSocket, utils::IoError>> connect_upstream(const ProxyRequest& request,
                                                                               const std::string& proxy_address,
                                                                               const std::string& authorization,
                                                                               runtime::Sleeper& sleeper) {
  if (request.tunnel && request.port == 443 && is_github_host(request.host)) {
    co_return co_await open_github_tunnel(proxy_address, request.authority, authorization, sleeper);
  }
  auto timed = co_await runtime::with_timeout(connect_authority(request.authority), kDirectTimeLimit, sleeper);
  if (!timed) co_return utils::fail(failure(utils::IoErrorKind::TimedOut, "Direct proxy connection timeout"));
  if (!*timed) co_return utils::fail(timed->error());
  co_return BufferedSocket(std::move(**timed));
}

asio::awaitable<utils::Result<void, utils::IoError>> handle_connection(BufferedSocket& client,
                                                                       const std::string& proxy_address,
                                                                       const std::string& authorization,
                                                                       RelayActivity& activity,
                                                                       runtime::Sleeper& sleeper) {
  auto head = co_await read_request_head(client, sleeper);
  if (!head) co_return utils::fail(head.error());
  auto request = parse_proxy_request(*head);
  if (!request) co_return utils::fail(request.error());
  auto upstream = co_await connect_upstream(*request, proxy_address, authorization, sleeper);
  if (!upstream) co_return utils::fail(upstream.error());
  if (request->tunnel) {
    auto [error, written] = co_await asio::async_write(client.socket(), asio::buffer(kTunnelReadyAnswer), kUseTuple);
    if (error) co_return utils::fail(io_error_from(error));
  } else {
    auto forwarded = forwarded_head(*request, *head);
    if (!forwarded) co_return utils::fail(forwarded.error());
    auto [error, written] = co_await asio::async_write(upstream->socket(), asio::buffer(*forwarded), kUseTuple);
    if (error) co_return utils::fail(io_error_from(error));
  }
  co_return co_await relay(client, *upstream, activity, sleeper, kTunnelIdleLimit);
}

asio::awaitable<void> browser_proxy_connection(tcp::socket socket, std::string proxy_address, std::string authorization,
                                               std::shared_ptr<RelayActivity> activity, runtime::Sleeper& sleeper) {
  BufferedSocket client(std::move(socket));
  auto handled = co_await handle_connection(client, proxy_address, authorization, *activity, sleeper);
  if (!handled) {
    const std::string_view answer = failure_answer(handled.error());
    (void)co_await asio::async_write(client.socket(), asio::buffer(answer), kUseTuple);
  }
  client.close();
}

}  // namespace

struct BrowserProxy::Shared {
  Shared(runtime::Runtime& rt, std::size_t cap) : runtime(rt), connection_cap(cap) {}

  struct Connection {
    runtime::JoinHandle<void> task;
    std::shared_ptr<RelayActivity> activity;
    // Aborted to make room: it no longer counts, but the stop still waits for its end.
    bool giving_way = false;
  };

  runtime::Runtime& runtime;
  const std::size_t connection_cap;
  std::mutex mutex;
  bool shutdown = false;
  runtime::JoinHandle<void> accept_task;
  std::vector<Connection> connections;

  // False once the proxy is shutting down: the connection is then not started at all. At the
  // cap, the connection that has gone longest without a byte gives way to the new one.
  bool start_connection(tcp::socket socket, const std::string& proxy_address, const std::string& authorization,
                        runtime::Sleeper& sleeper) {
    std::lock_guard lock(mutex);
    if (shutdown) return false;
    std::erase_if(connections, [](const Connection& connection) { return connection.task.is_finished(); });
    std::size_t counted = 0;
    Connection* quietest = nullptr;
    for (Connection& connection : connections) {
      if (connection.giving_way) continue;
      ++counted;
      if (quietest == nullptr || connection.activity->last() < quietest->activity->last()) quietest = &connection;
    }
    if (counted >= connection_cap && quietest != nullptr) {
      quietest->giving_way = true;
      quietest->task.abort();
    }
    auto activity = std::make_shared<RelayActivity>();
    auto task =
        runtime.spawn(browser_proxy_connection(std::move(socket), proxy_address, authorization, activity, sleeper));
    connections.push_back({std::move(task), std::move(activity)});
    return true;
  }
};

namespace {

// The connections the proxy holds at once: two descriptors each (the client's and the
// upstream's), so a share of the process's descriptor limit, never above the fixed cap.
std::size_t cap_for_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxProxyConnections;
  const auto share = static_cast<std::size_t>(limit.rlim_cur / kProxyDescriptorShare / 2);
  return std::clamp<std::size_t>(share, 1, kMaxProxyConnections);
}

asio::awaitable<void> run_accept_loop(std::shared_ptr<BrowserProxy::Shared> shared, tcp::acceptor acceptor,
                                      std::unique_ptr<platform::OwnUserOnly> own_user, std::string proxy_address,
                                      std::string authorization, runtime::Sleeper& sleeper) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(shared->runtime.executor(), kUseTuple);
    if (error) {
      if (error == asio::error::operation_aborted) break;
      co_await sleeper.sleep(kAcceptPause);
      continue;
    }
    // Only the launcher's own user is served, before a byte of the request is read: the proxy
    // reaches every loopback service and carries the launcher's key to the community proxy. A
    // peer that cannot be told is not served either.
    if (!own_user->admits(socket.native_handle())) {
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    if (!shared->start_connection(std::move(socket), proxy_address, authorization, sleeper)) break;
  }
}

}  // namespace

BrowserProxy::BrowserProxy(std::shared_ptr<Shared> shared) noexcept : shared_(std::move(shared)) {}

BrowserProxy& BrowserProxy::operator=(BrowserProxy&& other) noexcept {
  if (this != &other) {
    cancel();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

BrowserProxy::~BrowserProxy() { cancel(); }

void BrowserProxy::cancel() noexcept {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->shutdown = true;
  if (shared_->accept_task.valid()) shared_->accept_task.abort();
  for (const auto& connection : shared_->connections) connection.task.abort();
  shared_.reset();
}

std::size_t BrowserProxy::open_connections() const {
  if (!shared_) return 0;
  std::lock_guard lock(shared_->mutex);
  std::size_t open = 0;
  for (const auto& connection : shared_->connections) open += connection.task.is_finished() ? 0 : 1;
  return open;
}

std::size_t BrowserProxy::connection_cap() const { return shared_ ? shared_->connection_cap : 0; }

utils::Result<BrowserProxy, utils::IoError> bind_browser_proxy(runtime::Runtime& runtime, std::string proxy_address,
                                                               std::string authorization, runtime::Sleeper& sleeper) {
  tcp::acceptor acceptor(runtime.executor());
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), kBrowserProxyPort);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return utils::fail(io_error_from(error));

  auto shared = std::make_shared<BrowserProxy::Shared>(runtime, cap_for_descriptor_limit());
  auto own_user = std::make_unique<platform::OwnUserOnly>("the browser proxy");
  auto task = runtime.spawn(run_accept_loop(shared, std::move(acceptor), std::move(own_user), std::move(proxy_address),
                                            std::move(authorization), sleeper));
  {
    std::lock_guard lock(shared->mutex);
    shared->accept_task = std::move(task);
  }
  return BrowserProxy(std::move(shared));
}

asio::awaitable<void> stop_browser_proxy(BrowserProxy proxy) {
  std::shared_ptr<BrowserProxy::Shared> shared = std::move(proxy.shared_);
  if (!shared) co_return;
  runtime::JoinHandle<void> accept_task;
  {
    std::lock_guard lock(shared->mutex);
    shared->shutdown = true;
    accept_task = std::move(shared->accept_task);
  }
  // The loop's frame owns the listening socket: once it has ended, the port is free.
  if (accept_task.valid()) {
    accept_task.abort();
    (void)co_await std::move(accept_task).join();
  }
  std::vector<BrowserProxy::Shared::Connection> connections;
  {
    std::lock_guard lock(shared->mutex);
    connections.swap(shared->connections);
  }
  for (const auto& connection : connections) connection.task.abort();
  for (auto& connection : connections) (void)co_await std::move(connection.task).join();
}

}  // namespace olvex::accelerator
