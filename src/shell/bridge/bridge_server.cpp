/*
 * Runs the bridge's listener and the lifetime of its connections. Bridge::start listens and spawns
 * the accept loop, which gives each admitted socket a strand and a serve coroutine of its own. The
 * count `live`, guarded by the mutex, covers the loop and those coroutines; each reports its end
 * through finished_one, and stop blocks until the count is zero. The coroutines' completion
 * handlers share ownership of Impl, so it outlasts them.
 */
#include "shell/bridge/bridge_server.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/runtime.hpp"
#include "shell/bridge/bridge_server_impl.hpp"
#include "shell/bridge/request_guard.hpp"
#include "shell/http_serving.hpp"

namespace olvex::shell::bridge {

Bridge::Impl::Impl(runtime::Runtime& rt, BridgeHost h, BridgeOptions o, Secret s)
    : runtime(rt),
      host(std::move(h)),
      options(std::move(o)),
      secret(std::move(s)),
      sessions(options.ticket_lifetime),
      accept_strand(asio::make_strand(rt.executor())),
      acceptor(accept_strand),
      rooms(options.max_waiting_connections, options.max_authenticated_connections) {}

utils::Result<void, std::string> Bridge::Impl::listen() {
  // Stored before the accept loop starts, so connections can read the port without the mutex.
  OLVEX_TRY(port, http_serving::listen_loopback(acceptor, options.port));
  return utils::ok;
}

void Bridge::Impl::begin_accepting() {
  {
    // Counted before the loop is spawned: a stop() right after must not find zero and return while
    // the loop is about to run.
    std::lock_guard lock(mutex);
    ++live;
  }
  if (host.subscribe) {
    // A weak reference, so the host's subscription does not keep Impl alive; a message that comes
    // after its end is dropped.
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

// The stopping check, the registration and the count share one lock. A connection is therefore
// either refused here or seen by stop(), which closes it and waits for it.
bool Bridge::Impl::admit(const std::shared_ptr<Connection>& connection) {
  std::vector<std::shared_ptr<Connection>> evicted;
  {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    std::erase_if(connections, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    evicted = rooms.enter(connection);
    connections.push_back(connection);
    ++live;
  }
  // Closed after the lock is released; the evicted connections still count as live until their
  // coroutines end.
  for (const auto& c : evicted) c->close();
  return true;
}

bool Bridge::Impl::promote(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex);
  // Fails when the kept room is full or the connection was evicted meanwhile; the flag then stays
  // false.
  if (!rooms.keep(connection)) return false;
  connection->authenticated = true;
  return true;
}

void Bridge::Impl::release(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex);
  rooms.leave(connection);
  connection->authenticated = false;
}

// Only the first caller closes things, but later or concurrent callers wait as well. It blocks its
// thread, so it must not be called from a worker the connections need in order to finish.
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
  // Called without the mutex, because host code that came back into the bridge would lock it a
  // second time.
  if (subscribed && host.unsubscribe) host.unsubscribe(*subscribed);
  // Posted, because the accept loop uses the acceptor on this strand and Asio's sockets must not
  // be used from two threads at once.
  asio::post(accept_strand, [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor.close(ignored);
  });
  for (const auto& c : open) c->close();
  // Gives up these references before the wait, so each connection can be destroyed as soon as its
  // coroutine ends.
  open.clear();
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return live == 0; });
}

asio::awaitable<void> Bridge::Impl::accept_loop() {
  asio::steady_timer pause(accept_strand);
  for (;;) {
    // A strand for each connection keeps its own work in sequence while different connections run
    // in parallel.
    asio::any_io_executor strand = asio::make_strand(runtime.executor());
    auto [ec, socket] = co_await acceptor.async_accept(strand, kUseTuple);
    if (ec) {
      {
        std::lock_guard lock(mutex);
        if (stopping) co_return;
      }
      auto pausing = http_serving::pause_after_accept_failure(ec, pause);
      if (!co_await std::move(pausing)) co_return;
      continue;
    }
    // Only the launcher's own user is served, and another user's connection is closed before
    // a byte is read or written, whatever it would show: any local user reaches 127.0.0.1. It
    // never takes a place among the waiting connections either, so it cannot push out one of
    // the user's own.
    if (!own_user.admits(socket.native_handle())) {
      beast::error_code ignored;
      socket.close(ignored);
      continue;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), strand, options.max_outbox_bytes);
    // A refused connection was neither counted nor given a place, so it is closed without release
    // or finished_one.
    if (!admit(connection)) {
      connection->close_now();
      continue;
    }
    // The handler also runs when serve ends by an exception, so the place and the count are given
    // back in either case.
    asio::co_spawn(strand, serve(connection), [self = shared_from_this(), connection](std::exception_ptr) {
      self->release(connection);
      self->finished_one();
    });
  }
}

utils::Result<std::unique_ptr<Bridge>, std::string> Bridge::start(runtime::Runtime& runtime, BridgeHost host,
                                                                  BridgeOptions options,
                                                                  std::optional<Secret> secret) {
  if (!secret) {
    OLVEX_TRY(Secret drawn, Secret::generate());
    secret = std::move(drawn);
  }
  auto impl = std::make_shared<Impl>(runtime, std::move(host), std::move(options), std::move(*secret));
  // On failure Impl is dropped with nothing spawned. begin_accepting comes after and needs the
  // shared_ptr made above, as it calls shared_from_this.
  OLVEX_CHECK(impl->listen());
  impl->begin_accepting();
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Waits for the connections to end, so destruction can block just as stop() does.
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
