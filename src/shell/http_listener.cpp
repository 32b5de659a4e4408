/*
 * Accepts loopback connections and runs each as a coroutine that reads a request, calls the
 * handler and writes the answer, for as long as the connection is kept alive. The accept loop has
 * one strand and each connection another; the mutex guards what they share, namely the live count,
 * the stopping flag, the connection list and the rooms. A connection enters through admit, moves
 * between waiting and busy with keep and wait_again, and is taken out by its completion handler.
 * Stopping closes the sockets, then blocks until the live count is zero.
 */
#include "shell/http_listener.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fcntl.h>
#include <exception>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/tcp_peer_owner.hpp"
#include "runtime/runtime.hpp"
#include "shell/http_serving.hpp"
#include "shell/http_serving_rooms.hpp"

namespace olvex::shell {

using namespace http_serving;

namespace {

using Response = http::response<http::string_body>;

// 11 is Beast's number for HTTP/1.1. The body is set before prepare_payload, which derives
// Content-Length from it.
Response plain_refusal(http::status status, std::string_view text) {
  Response refusal{status, 11};
  refusal.set(http::field::content_type, "text/plain; charset=utf-8");
  refusal.body() = std::string(text);
  refusal.prepare_payload();
  return refusal;
}

using Stream = beast::tcp_stream;

// On the connection's own strand: a stream is only ever touched there.
void close_on_strand(const std::shared_ptr<Stream>& stream) {
  // The posted lambda shares ownership, so the stream outlives the caller's pointer. Closing makes
  // a pending read or write in serve complete with an error, which ends that connection's loop.
  asio::post(stream->get_executor(), [stream] {
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream->socket().close(ignored);
  });
}

Response to_beast(const PlainHttpResponse& answer, unsigned version, bool keep_alive) {
  Response res{static_cast<http::status>(answer.status), version};
  // insert keeps repeated names as separate headers, where set would leave only the last.
  for (const auto& [name, value] : answer.headers) res.insert(name, value);
  if (answer.head) {
    // A HEAD answer to a 120-byte page announces Content-Length 120 while the message body stays
    // empty.
    res.content_length(answer.body.size());
  } else {
    res.body() = answer.body;
    res.prepare_payload();
  }
  res.keep_alive(keep_alive);
  return res;
}

// Copies the head only, so it also works when the body was refused; serve moves a complete body in
// afterwards.
PlainHttpRequest from_beast(const http::request<http::string_body>& req) {
  PlainHttpRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  if (req.count(http::field::host) == 1) out.host = std::string(req[http::field::host]);
  if (auto it = req.find(http::field::content_type); it != req.end()) out.content_type = std::string(it->value());
  return out;
}

}  // namespace

struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
  Impl(runtime::Runtime& rt, Handler h, HttpListenerOptions o)
      : runtime(rt), handler(std::move(h)), options(o), accept_strand(asio::make_strand(rt.executor())),
        acceptor(accept_strand), rooms(o.max_waiting_connections, o.max_busy_connections) {}

  runtime::Runtime& runtime;
  Handler handler;
  HttpListenerOptions options;
  // Must stay declared before acceptor, which is constructed from it.
  asio::any_io_executor accept_strand;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  // Set before the accept loop starts; used only there.
  std::optional<platform::OwnUserOnly> own_user;

  std::mutex mutex;
  std::condition_variable ended;
  std::size_t live = 0;  // the accept loop and every connection still running
  bool stopping = false;
  // Weak, so the list never keeps a socket open: the running coroutine and its completion handler
  // own the stream.
  std::vector<std::weak_ptr<Stream>> connections;
  // Connections waiting for a request, and those whose request is being answered.
  ConnectionRooms<Stream> rooms;

  // Runs once for the accept loop and once per admitted connection. A finishing connection's
  // stream is still held by its completion handler here, so its own entry goes in a later sweep.
  void finished_one() {
    std::lock_guard lock(mutex);
    --live;
    std::erase_if(connections, [](const auto& c) { return c.expired(); });
    ended.notify_all();
  }

  bool admit(const std::shared_ptr<Stream>& stream) {
    std::vector<std::shared_ptr<Stream>> evicted;
    {
      std::lock_guard lock(mutex);
      std::erase_if(connections, [](const auto& c) { return c.expired(); });
      // Checked under the same lock that adds the stream: either stop() finds it in the list, or
      // it is turned away here uncounted.
      if (stopping) return false;
      evicted = rooms.enter(stream);
      connections.push_back(stream);
      ++live;
    }
    for (const auto& oldest : evicted) close_on_strand(oldest);
    return true;
  }

  bool keep(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex);
    return rooms.keep(stream);
  }

  // Going back to waiting can push others out just as a new arrival can; they are closed after the
  // lock is released.
  void wait_again(const std::shared_ptr<Stream>& stream) {
    std::vector<std::shared_ptr<Stream>> evicted;
    {
      std::lock_guard lock(mutex);
      evicted = rooms.wait_again(stream);
    }
    for (const auto& oldest : evicted) close_on_strand(oldest);
  }

  void leave(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex);
    rooms.leave(stream);
  }

  asio::awaitable<void> accept_loop() {
    asio::steady_timer pause(accept_strand);
    for (;;) {
      // The accepted socket is bound to this new strand, so its reads, its writes and
      // close_on_strand all run there.
      asio::any_io_executor strand = asio::make_strand(runtime.executor());
      auto [ec, socket] = co_await acceptor.async_accept(strand, kUseTuple);
      if (ec) {
        {
          // The inner scope releases the mutex before the pause below, since a coroutine must not
          // suspend while holding it.
          std::lock_guard lock(mutex);
          if (stopping) co_return;
        }
        auto pausing = http_serving::pause_after_accept_failure(ec, pause);
        if (!co_await std::move(pausing)) co_return;
        continue;
      }
      // Only the launcher's own user is served, and another user's connection is closed before
      // a byte is read or written: any local user reaches 127.0.0.1. It never takes a place
      // among the waiting connections either, so it cannot push out one of the user's own.
      if (!own_user->admits(socket.native_handle())) {
        beast::error_code ignored;
        socket.close(ignored);
        continue;
      }
      auto stream = std::make_shared<Stream>(std::move(socket));
      if (!admit(stream)) {
        beast::error_code ignored;
        stream->socket().close(ignored);
        continue;
      }
      // The handler runs however serve ends, and an exception ends only that connection. leave
      // comes first, because stop() may return as soon as the last finished_one has counted down.
      asio::co_spawn(strand, serve(stream), [self = shared_from_this(), stream](std::exception_ptr) {
        self->leave(stream);
        self->finished_one();
      });
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
    // Outlives the single request: bytes read past its end are the start of the next one. The
    // parser, good for one message, is made anew each round.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      const ReadOutcome outcome =
          co_await read_request(*stream, buffer, parser, options.max_body_bytes, options.request_timeout);
      if (outcome == ReadOutcome::Closed) break;
      if (outcome == ReadOutcome::HeadTooLarge) {
        co_await refuse_and_drain(
            *stream, plain_refusal(http::status::request_header_fields_too_large, "The request head is larger than 16 KiB.\n"));
        // Returns instead of breaking, as refuse_and_drain has already shut down the sending side.
        co_return;
      }
      if (outcome == ReadOutcome::Malformed) {
        co_await refuse_and_drain(*stream, plain_refusal(http::status::bad_request, "The request is malformed.\n"));
        co_return;
      }
      if (!keep(stream)) {
        Response busy = plain_refusal(http::status::service_unavailable, "Too many connections.\n");
        busy.keep_alive(false);
        co_await write_response(*stream, busy);
        break;
      }
      const auto& head = parser.get();
      PlainHttpRequest request = from_beast(head);
      if (outcome == ReadOutcome::BodyTooLarge) {
        // The handler still chooses the answer, from the head alone. The connection cannot go on,
        // since the unread rest of the body would be taken for the next request.
        request.body_too_large = true;
        co_await refuse_and_drain(*stream, to_beast(handler(request), head.version(), false));
        co_return;
      }
      http::request<http::string_body> full = parser.release();
      request.body = std::move(full.body());
      const PlainHttpResponse answer = handler(request);
      Response res = to_beast(answer, full.version(), full.keep_alive());
      // An HTTP/1.0 request without "Connection: keep-alive" gives keep_alive() false, so the loop
      // ends after one answer.
      if (co_await write_response(*stream, res) || !res.keep_alive()) break;
      wait_again(stream);
    }
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Must not be called from the handler: its connection stays counted until the handler returns,
  // so the wait would never end. A repeated call closes no connections again but still waits for
  // the count.
  void stop() {
    std::vector<std::shared_ptr<Stream>> open;
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        stopping = true;
        for (const auto& weak : connections) {
          if (auto c = weak.lock()) open.push_back(std::move(c));
        }
      }
    }
    // stopping is already set when this close aborts the pending accept, so the loop sees it and
    // returns.
    asio::post(accept_strand, [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor.close(ignored);
    });
    for (const auto& stream : open) close_on_strand(stream);
    // Drops these references before the wait, so that ended connections can be freed meanwhile.
    open.clear();
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return live == 0; });
  }
};

utils::Result<std::unique_ptr<HttpListener>, std::string> HttpListener::start(runtime::Runtime& runtime,
                                                                              Handler handler,
                                                                              HttpListenerOptions options) {
  auto impl = std::make_shared<Impl>(runtime, std::move(handler), options);
  if (options.listening_socket >= 0) {
    // The duplicate gets its own descriptor, closed on exec, so closing the acceptor leaves the
    // caller's open. options.port is ignored on this path; the port is read from the socket.
    const int fd = ::fcntl(options.listening_socket, F_DUPFD_CLOEXEC, 0);
    beast::error_code ec;
    if (fd < 0) return utils::fail(std::string("cannot take the listening socket"));
    impl->acceptor.assign(tcp::v4(), fd, ec);
    if (!ec) impl->port = impl->acceptor.local_endpoint(ec).port();
    if (ec) {
      beast::error_code ignored;
      impl->acceptor.close(ignored);
      return utils::fail("cannot serve the listening socket: " + ec.message());
    }
  } else {
    OLVEX_TRY(impl->port, listen_loopback(impl->acceptor, options.port));
  }
  impl->own_user.emplace("127.0.0.1:" + std::to_string(impl->port));
  {
    // Counted before the spawn, so a stop() right after start waits for the loop, and finished_one
    // never takes the unsigned count below zero.
    std::lock_guard lock(impl->mutex);
    ++impl->live;
  }
  asio::co_spawn(impl->accept_strand, impl->accept_loop(),
                 [self = impl](std::exception_ptr) { self->finished_one(); });
  return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

HttpListener::HttpListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() { stop(); }
std::uint16_t HttpListener::port() const noexcept { return impl_->port; }
void HttpListener::stop() {
  if (impl_) impl_->stop();
}

}  // namespace olvex::shell
