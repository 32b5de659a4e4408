#include "shell/bridge/bridge_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>

#include "runtime/runtime.hpp"
#include "shell/bridge/request_guard.hpp"
#include "shell/bridge/wire.hpp"
#include "shell/http_serving.hpp"

namespace olvex::shell::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kCookiePrefix = "olvex_s_";
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0f]);
    }
  }
  return out;
}

// The parts of a request target the bridge looks at.
struct Target {
  std::string path;
  std::optional<std::string> window;
  std::optional<std::string> ticket;
};

std::optional<Target> parse_target(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  Target out;
  out.path = url->path();
  if (out.path.empty()) out.path = "/";
  for (auto param : url->params()) {
    if (!param.has_value) continue;
    if (param.key == "window" && !out.window) out.window = param.value;
    if (param.key == "ticket" && !out.ticket) out.ticket = param.value;
  }
  return out;
}

std::string page_address(std::string_view path, std::string_view label) {
  return std::string(path) + "?window=" + percent_encode(label);
}

Response base_response(const Request& req, http::status status) {
  Response res{status, req.version()};
  res.set(http::field::server, "Olvex");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(req.keep_alive());
  return res;
}

void set_body(Response& res, const Request& req, std::string body) {
  if (req.method() == http::verb::head) {
    res.content_length(body.size());
    return;
  }
  res.body() = std::move(body);
  res.prepare_payload();
}

Response plain(const Request& req, http::status status, std::string_view text) {
  Response res = base_response(req, status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  set_body(res, req, std::string(text));
  return res;
}

Response redirect(const Request& req, const std::string& location) {
  Response res = base_response(req, http::status::see_other);
  res.set(http::field::location, location);
  set_body(res, req, std::string());
  return res;
}

// One accepted socket: first an HTTP connection, then possibly a WebSocket. Everything but
// send() and close() runs on the connection's strand; those two post to it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, asio::any_io_executor strand, std::size_t max_outbox)
      : strand_(std::move(strand)), http_(std::move(socket)), max_outbox_(max_outbox) {}

  const asio::any_io_executor& strand() const noexcept { return strand_; }
  beast::tcp_stream& http() noexcept { return http_; }
  websocket::stream<beast::tcp_stream>& upgrade() {
    ws_.emplace(std::move(http_));
    return *ws_;
  }

  // The window label and access of a WebSocket; fixed before the connection is subscribed.
  std::string window_label;
  AccessData access;
  // Whether the connection has shown the bridge's credentials. Changed only on the
  // connection's strand (by its own coroutine, and when it has ended), under the bridge's
  // mutex, which the room counts share.
  bool authenticated = false;

  void send(std::string text) {
    asio::post(strand_, [self = shared_from_this(), text = std::move(text)]() mutable {
      self->enqueue(std::move(text));
    });
  }
  void close() {
    asio::post(strand_, [self = shared_from_this()] { self->close_now(); });
  }
  void close_now() {
    closed_ = true;
    beast::error_code ignored;
    if (ws_) {
      beast::get_lowest_layer(*ws_).socket().close(ignored);
    } else {
      http_.socket().close(ignored);
    }
  }
  void mark_closed() noexcept { closed_ = true; }
  // The handshake is done: what was queued meanwhile goes out, in order.
  void handshake_done() {
    accepted_ = true;
    pump();
  }

 private:
  void enqueue(std::string text) {
    if (closed_ || !ws_) return;
    outbox_bytes_ += text.size();
    if (outbox_bytes_ > max_outbox_) {
      // The page stopped reading; holding everything for it would grow without end.
      close_now();
      return;
    }
    outbox_.push_back(std::move(text));
    pump();
  }
  void pump() {
    if (!accepted_ || writing_ || closed_ || outbox_.empty()) return;
    writing_ = true;
    ws_->async_write(asio::buffer(outbox_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       if (ec) {
                         self->closed_ = true;
                         return;
                       }
                       self->outbox_bytes_ -= self->outbox_.front().size();
                       self->outbox_.pop_front();
                       self->pump();
                     });
  }

  asio::any_io_executor strand_;
  beast::tcp_stream http_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  std::size_t max_outbox_;
  std::deque<std::string> outbox_;
  std::size_t outbox_bytes_ = 0;
  bool accepted_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

struct SocketBinding {
  std::string window_label;
  AccessData access;
};

}  // namespace

struct Bridge::Impl : std::enable_shared_from_this<Bridge::Impl> {
  Impl(runtime::Runtime& rt, BridgeHost h, BridgeOptions o, Secret s)
      : runtime(rt),
        host(std::move(h)),
        options(std::move(o)),
        secret(std::move(s)),
        sessions(options.ticket_lifetime),
        accept_strand(asio::make_strand(rt.executor())),
        acceptor(accept_strand) {}

  runtime::Runtime& runtime;
  BridgeHost host;
  BridgeOptions options;
  Secret secret;
  SessionTable sessions;
  asio::any_io_executor accept_strand;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::atomic<std::uint64_t> next_call_id{1};

  std::mutex mutex;
  std::condition_variable ended;
  // The accept loop and every connection still running.
  std::size_t live = 0;
  bool stopping = false;
  std::optional<SinkId> sink;
  std::vector<std::weak_ptr<Connection>> connections;
  // Connections that have not shown credentials yet, oldest first, and the count of those
  // that have.
  std::deque<std::weak_ptr<Connection>> waiting;
  std::size_t authenticated = 0;
  std::vector<std::shared_ptr<Connection>> sockets;  // WebSockets, for events

  utils::Result<void, std::string> listen();
  void begin_accepting();
  void finished_one();
  bool admit(const std::shared_ptr<Connection>& connection);
  // Moves a connection that has shown credentials into the room kept for them; false when
  // that room is full (or the connection was closed to make room meanwhile).
  bool promote(const std::shared_ptr<Connection>& connection);
  void release(const std::shared_ptr<Connection>& connection);
  bool shows_credentials(const Request& req) const;
  void stop();

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
  asio::awaitable<void> refuse_and_drain(const std::shared_ptr<Connection>& connection, http::status status,
                                         std::string_view text);
  asio::awaitable<void> run_socket(std::shared_ptr<Connection> connection, Request request,
                                   SocketBinding binding);
  void on_message(const std::shared_ptr<Connection>& connection, const std::string& text);
  void fan_out(const OutgoingMessage& message);

  Response respond(const Request& req);
  std::variant<SocketBinding, Response> bind_socket(const Request& req);
  std::optional<Response> refuse_origin(const Request& req) const;
  Response redeem(const Request& req, const Target& target);
  std::optional<PageSession> session_for(const Request& req, std::string_view label) const;
  bool any_session(const Request& req) const;
};

utils::Result<void, std::string> Bridge::Impl::listen() {
  OLVEX_TRY(port, http_serving::listen_loopback(acceptor, options.port));
  return utils::ok;
}

void Bridge::Impl::begin_accepting() {
  {
    std::lock_guard lock(mutex);
    ++live;
  }
  if (host.subscribe) {
    std::weak_ptr<Impl> weak = shared_from_this();
    sink = host.subscribe([weak](const OutgoingMessage& message) {
      if (auto self = weak.lock()) self->fan_out(message);
    });
  }
  asio::co_spawn(accept_strand, accept_loop(),
                 [self = shared_from_this()](std::exception_ptr) { self->finished_one(); });
}

void Bridge::Impl::finished_one() {
  std::lock_guard lock(mutex);
  --live;
  std::erase_if(connections, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
  ended.notify_all();
}

bool Bridge::Impl::admit(const std::shared_ptr<Connection>& connection) {
  std::vector<std::shared_ptr<Connection>> evicted;
  {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    std::erase_if(connections, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    std::erase_if(waiting, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    while (!waiting.empty() && waiting.size() >= std::max<std::size_t>(options.max_waiting_connections, 1)) {
      if (auto oldest = waiting.front().lock()) evicted.push_back(std::move(oldest));
      waiting.pop_front();
    }
    waiting.push_back(connection);
    connections.push_back(connection);
    ++live;
  }
  for (const auto& c : evicted) c->close();
  return true;
}

bool Bridge::Impl::promote(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex);
  if (connection->authenticated) return true;
  const auto it = std::find_if(waiting.begin(), waiting.end(),
                               [&](const std::weak_ptr<Connection>& c) { return c.lock() == connection; });
  if (it == waiting.end() || authenticated >= options.max_authenticated_connections) return false;
  waiting.erase(it);
  connection->authenticated = true;
  ++authenticated;
  return true;
}

void Bridge::Impl::release(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex);
  if (connection->authenticated) {
    connection->authenticated = false;
    --authenticated;
    return;
  }
  std::erase_if(waiting, [&](const std::weak_ptr<Connection>& c) {
    auto held = c.lock();
    return !held || held == connection;
  });
}

bool Bridge::Impl::shows_credentials(const Request& req) const {
  if (const auto bearer = bearer_token(req[http::field::authorization])) return secret.matches(*bearer);
  return any_session(req);
}

void Bridge::Impl::stop() {
  std::vector<std::shared_ptr<Connection>> open;
  std::optional<SinkId> subscribed;
  {
    std::lock_guard lock(mutex);
    if (!stopping) {
      stopping = true;
      subscribed = std::exchange(sink, std::nullopt);
      for (const auto& weak : connections) {
        if (auto c = weak.lock()) open.push_back(std::move(c));
      }
      sockets.clear();
    }
  }
  if (subscribed && host.unsubscribe) host.unsubscribe(*subscribed);
  asio::post(accept_strand, [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor.close(ignored);
  });
  for (const auto& c : open) c->close();
  open.clear();
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return live == 0; });
}

asio::awaitable<void> Bridge::Impl::accept_loop() {
  asio::steady_timer pause(accept_strand);
  for (;;) {
    asio::any_io_executor strand = asio::make_strand(runtime.executor());
    auto [ec, socket] = co_await acceptor.async_accept(strand, kUseTuple);
    if (ec) {
      {
        std::lock_guard lock(mutex);
        if (stopping) co_return;
      }
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      // Out of descriptors or the like: give the system a moment instead of spinning.
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(kUseTuple);
      continue;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), strand, options.max_outbox_bytes);
    if (!admit(connection)) {
      connection->close_now();
      continue;
    }
    asio::co_spawn(strand, serve(connection), [self = shared_from_this(), connection](std::exception_ptr) {
      self->release(connection);
      self->finished_one();
    });
  }
}

asio::awaitable<void> Bridge::Impl::serve(std::shared_ptr<Connection> connection) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Until it has shown credentials a connection gets only a short time for its request:
    // anyone on the machine can open one.
    const auto outcome = co_await http_serving::read_request(
        connection->http(), buffer, parser, kMaxBodyBytes,
        connection->authenticated ? options.request_timeout : options.head_timeout);
    if (outcome == http_serving::ReadOutcome::HeadTooLarge) {
      co_await refuse_and_drain(connection, http::status::request_header_fields_too_large,
                                "The request head is larger than 16 KiB.\n");
      break;
    }
    if (outcome == http_serving::ReadOutcome::BodyTooLarge) {
      co_await refuse_and_drain(connection, http::status::payload_too_large,
                                "The request body is larger than 64 KiB.\n");
      break;
    }
    if (outcome != http_serving::ReadOutcome::Request) break;
    Request request = parser.release();
    if (!connection->authenticated && shows_credentials(request) && !promote(connection)) {
      Response busy = plain(request, http::status::service_unavailable, "Too many connections.\n");
      busy.keep_alive(false);
      co_await http::async_write(connection->http(), busy, kUseTuple);
      break;
    }

    if (websocket::is_upgrade(request)) {
      auto bound = bind_socket(request);
      if (auto* binding = std::get_if<SocketBinding>(&bound)) {
        co_await run_socket(connection, std::move(request), std::move(*binding));
        co_return;
      }
      Response refusal = std::get<Response>(std::move(bound));
      refusal.keep_alive(false);
      co_await http::async_write(connection->http(), refusal, kUseTuple);
      break;
    }

    Response response = respond(request);
    auto [write_error, written] = co_await http::async_write(connection->http(), response, kUseTuple);
    if (write_error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  connection->http().socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection->mark_closed();
}

asio::awaitable<void> Bridge::Impl::refuse_and_drain(const std::shared_ptr<Connection>& connection,
                                                     http::status status, std::string_view text) {
  Request unread;
  unread.version(11);
  co_await http_serving::refuse_and_drain(connection->http(), plain(unread, status, text));
}

asio::awaitable<void> Bridge::Impl::run_socket(std::shared_ptr<Connection> connection, Request request,
                                               SocketBinding binding) {
  connection->window_label = std::move(binding.window_label);
  connection->access = std::move(binding.access);
  auto& ws = connection->upgrade();
  beast::get_lowest_layer(ws).expires_never();
  // A page may stay quiet for hours; pings (which browsers answer on their own) keep its
  // connection and let a vanished peer be noticed.
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  ws.read_message_max(options.max_message_bytes);
  ws.text(true);
  // Subscribed before the handshake: the page may cause an event the moment it sees the
  // upgrade answer, and that event must reach it. Messages wait in the outbox until then.
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      connection->close_now();
      co_return;
    }
    sockets.push_back(connection);
  }
  auto [accept_error] = co_await ws.async_accept(request, kUseTuple);
  if (accept_error) {
    connection->mark_closed();
    std::lock_guard lock(mutex);
    std::erase(sockets, connection);
    co_return;
  }
  connection->handshake_done();

  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await ws.async_read(buffer, kUseTuple);
    if (read_error) break;
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (!ws.got_text()) {
      connection->send(problem_message({std::string(kNullId), "malformed request: expected a text message"}));
      continue;
    }
    on_message(connection, text);
  }

  connection->close_now();
  std::lock_guard lock(mutex);
  std::erase(sockets, connection);
}

void Bridge::Impl::on_message(const std::shared_ptr<Connection>& connection, const std::string& text) {
  auto request = parse_request(text);
  if (!request) {
    connection->send(problem_message(request.error()));
    return;
  }
  Invocation call;
  call.command = std::move(request->cmd);
  call.payload = std::move(request->args);
  call.window_label = connection->window_label;
  call.id = next_call_id.fetch_add(1, std::memory_order_relaxed);
  call.access = connection->access;
  std::weak_ptr<Connection> weak = connection;
  Responder responder([weak, id = std::move(request->id)](InvokeAnswer answer) {
    if (auto c = weak.lock()) c->send(answer_message(id, answer));
  });
  if (!host.invoke) {
    responder.respond(InvokeAnswer::error_text(command_not_found_text(call.command)));
    return;
  }
  host.invoke(std::move(call), std::move(responder));
}

void Bridge::Impl::fan_out(const OutgoingMessage& message) {
  std::string text;
  std::lock_guard lock(mutex);
  for (const auto& c : sockets) {
    bool wanted = false;
    if (const auto* event = std::get_if<EmittedEvent>(&message)) {
      wanted = !event->target || *event->target == c->window_label;
    } else {
      wanted = std::get<ChannelMessage>(message).window_label == c->window_label;
    }
    if (!wanted) continue;
    if (text.empty()) text = outgoing_message(message);
    c->send(text);
  }
}

std::optional<Response> Bridge::Impl::refuse_origin(const Request& req) const {
  if (!host_allowed(req[http::field::host], port))
    return plain(req, http::status::forbidden, "The Host header does not name this bridge.\n");
  const std::string_view origin = req[http::field::origin];
  if (!origin.empty() && !origin_allowed(origin, port))
    return plain(req, http::status::forbidden, "Requests from other origins are refused.\n");
  return std::nullopt;
}

std::optional<PageSession> Bridge::Impl::session_for(const Request& req, std::string_view label) const {
  const auto value = find_cookie(req[http::field::cookie], session_cookie_name(label));
  if (!value) return std::nullopt;
  auto session = sessions.find(*value);
  if (!session || session->window_label != label) return std::nullopt;
  return session;
}

bool Bridge::Impl::any_session(const Request& req) const {
  bool found = false;
  for_each_cookie(req[http::field::cookie], [&](std::string_view name, std::string_view value) {
    if (name.starts_with(kCookiePrefix) && sessions.find(value)) found = true;
    return !found;
  });
  return found;
}

Response Bridge::Impl::respond(const Request& req) {
  if (auto refusal = refuse_origin(req)) return std::move(*refusal);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response res = plain(req, http::status::method_not_allowed, "Only GET and HEAD are served.\n");
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  const auto target = parse_target(req.target());
  if (!target) return plain(req, http::status::bad_request, "The request target is not valid.\n");

  bool secret_client = false;
  if (const auto bearer = bearer_token(req[http::field::authorization])) {
    if (!secret.matches(*bearer))
      return plain(req, http::status::unauthorized, "The credentials are not this bridge's.\n");
    secret_client = true;
  }
  if (target->ticket && !secret_client) return redeem(req, *target);
  if (!secret_client && !any_session(req))
    return plain(req, http::status::unauthorized, "This bridge serves only the launcher's own pages.\n");
  if (target->path == kBridgeSocketPath)
    return plain(req, http::status::upgrade_required, "This address takes WebSocket connections.\n");

  const PageAsset* asset = options.pages.find(target->path);
  if (asset == nullptr) return plain(req, http::status::not_found, "No such page.\n");
  auto body = PageTable::body_for(*asset, accepts_brotli(req[http::field::accept_encoding]));
  if (!body) return plain(req, http::status::internal_server_error, "The page could not be unpacked.\n");

  Response res = base_response(req, http::status::ok);
  res.set(http::field::content_type, asset->mime);
  res.set(http::field::vary, "Accept-Encoding");
  if (body->brotli) res.set(http::field::content_encoding, "br");
  if (asset->is_html()) {
    const std::string sockets_allowed =
        "ws://" + std::string(kLoopbackAddress) + ":" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
    res.set("Content-Security-Policy",
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self' " + sockets_allowed +
                "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    res.set("X-Frame-Options", "DENY");
  }
  set_body(res, req, std::move(body->bytes));
  return res;
}

Response Bridge::Impl::redeem(const Request& req, const Target& target) {
  if (!target.window) return plain(req, http::status::bad_request, "The page address names no window.\n");
  const std::string clean = page_address(target.path, *target.window);
  if (auto id = sessions.redeem(*target.ticket, *target.window, target.path)) {
    Response res = redirect(req, clean);
    res.set(http::field::set_cookie,
            session_cookie_name(*target.window) + "=" + *id + "; Path=/; HttpOnly; SameSite=Strict");
    return res;
  }
  // A reload of an address whose ticket was used already: the page has its session.
  if (session_for(req, *target.window)) return redirect(req, clean);
  return plain(req, http::status::unauthorized, "This page address has expired or was used already.\n");
}

std::variant<SocketBinding, Response> Bridge::Impl::bind_socket(const Request& req) {
  if (auto refusal = refuse_origin(req)) return std::move(*refusal);
  const auto target = parse_target(req.target());
  if (!target) return plain(req, http::status::bad_request, "The request target is not valid.\n");
  if (target->path != kBridgeSocketPath) return plain(req, http::status::not_found, "No such address.\n");

  if (const auto bearer = bearer_token(req[http::field::authorization])) {
    if (!secret.matches(*bearer))
      return plain(req, http::status::unauthorized, "The credentials are not this bridge's.\n");
    const std::string label = target->window.value_or("main");
    if (!host.window_page || !host.window_page(label))
      return plain(req, http::status::not_found, "No such window.\n");
    return SocketBinding{label, AccessData{CallerKind::CommandLine, ""}};
  }

  // Browsers always send the origin of a WebSocket's page; without one this is no page.
  if (req[http::field::origin].empty())
    return plain(req, http::status::forbidden, "A page's connection must carry its origin.\n");
  if (!target->window) return plain(req, http::status::bad_request, "The connection names no window.\n");
  auto session = session_for(req, *target->window);
  if (!session) return plain(req, http::status::unauthorized, "This bridge serves only the launcher's own pages.\n");
  if (!host.window_page || !host.window_page(*target->window))
    return plain(req, http::status::not_found, "No such window.\n");
  return SocketBinding{session->window_label, AccessData{CallerKind::AppPage, session->page_path}};
}

utils::Result<std::unique_ptr<Bridge>, std::string> Bridge::start(runtime::Runtime& runtime, BridgeHost host,
                                                                  BridgeOptions options,
                                                                  std::optional<Secret> secret) {
  if (!secret) {
    OLVEX_TRY(Secret drawn, Secret::generate());
    secret = std::move(drawn);
  }
  auto impl = std::make_shared<Impl>(runtime, std::move(host), std::move(options), std::move(*secret));
  OLVEX_CHECK(impl->listen());
  impl->begin_accepting();
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { stop(); }

std::uint16_t Bridge::port() const noexcept { return impl_->port; }

std::string Bridge::origin() const { return bridge_origin(impl_->port); }

const Secret& Bridge::secret() const noexcept { return impl_->secret; }

utils::Result<std::string, std::string> Bridge::page_url(std::string_view window_label) {
  std::optional<std::string> page;
  if (impl_->host.window_page) page = impl_->host.window_page(window_label);
  if (!page) return utils::fail("no window `" + std::string(window_label) + "` shows a page of the launcher");
  OLVEX_TRY(std::string ticket, impl_->sessions.mint_ticket(std::string(window_label), *page));
  return origin() + page_address(*page, window_label) + "&ticket=" + ticket;
}

void Bridge::stop() {
  if (impl_) impl_->stop();
}

}  // namespace olvex::shell::bridge
