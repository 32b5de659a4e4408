// The bridge's WebSockets: the upgrade of a connection, the messages it reads and writes, and the
// events fanned out to the pages.
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "shell/bridge/bridge_server_impl.hpp"
#include "shell/bridge/web_socket.hpp"
#include "shell/bridge/wire.hpp"

namespace olvex::shell::bridge {

Connection::Connection(tcp::socket socket, asio::any_io_executor strand, std::size_t max_outbox)
    : strand_(std::move(strand)), http_(std::move(socket)), max_outbox_(max_outbox) {}

Connection::~Connection() = default;

WebSocket& Connection::upgrade() {
  ws_ = std::make_unique<WebSocket>(http_.release_socket());
  return *ws_;
}

void Connection::send(std::string text) {
  asio::post(strand_, [self = shared_from_this(), text = std::move(text)]() mutable {
    self->enqueue(std::move(text));
  });
}

void Connection::close() {
  asio::post(strand_, [self = shared_from_this()] { self->close_now(); });
}

void Connection::close_now() {
  closed_ = true;
  beast::error_code ignored;
  if (ws_) {
    ws_->socket().close(ignored);
  } else {
    http_.socket().close(ignored);
  }
}

void Connection::enqueue(std::string text) {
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

void Connection::pump() {
  if (!accepted_ || writing_ || closed_ || outbox_.empty()) return;
  writing_ = true;
  ws_->start_write(outbox_.front(), [self = shared_from_this()](beast::error_code ec, std::size_t) {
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

asio::awaitable<void> Bridge::Impl::run_socket(std::shared_ptr<Connection> connection, Request request,
                                               SocketBinding binding) {
  connection->window_label = std::move(binding.window_label);
  connection->access = std::move(binding.access);
  auto& ws = connection->upgrade();
  // A page may stay quiet for hours; pings (which browsers answer on their own) keep its
  // connection and let a vanished peer be noticed.
  ws.keep_alive_pings();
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
  const auto [accept_error] = co_await ws.async_accept(request, kUseTuple);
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
  call.payload_text_bytes = text.size();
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

}  // namespace olvex::shell::bridge
