#include "accelerator/proxy_socket.hpp"

#include <charconv>
#include <optional>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "accelerator/proxy_request.hpp"
#include "runtime/clock.hpp"

namespace olvex::accelerator {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Pieces one direction moves without waiting before it goes through the runtime again. Data
// that is always there would otherwise keep the connection on its worker for good, and the
// stop, which reaches a connection only while it waits, would never be heard. 64 pieces of
// 8 KiB take a fraction of a millisecond.
constexpr std::size_t kPiecesPerWake = 64;
// The idle watch looks this many times within the limit.
constexpr int kIdleLooks = 4;

// Copies one direction. Every piece is first tried without waiting, so a wake-up moves all that
// is ready; only a socket that has nothing to give, or no room to take, is waited on.
asio::awaitable<void> copy_one_way(BufferedSocket& from, BufferedSocket& to, RelayActivity& activity,
                                   std::optional<utils::IoError>& error) {
  // Both ends answer at once from here on: a write tried first must never wait on the worker.
  boost::system::error_code set;
  if (!from.socket().non_blocking()) from.socket().non_blocking(true, set);
  if (!set && !to.socket().non_blocking()) to.socket().non_blocking(true, set);
  if (set) {
    error = io_error_from(set);
    co_return;
  }
  std::size_t pieces = 0;
  for (;;) {
    while (!from.buffered().empty()) {
      const std::string_view bytes = from.buffered();
      boost::system::error_code ec;
      std::size_t written = to.socket().write_some(asio::buffer(bytes.data(), bytes.size()), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        std::tie(ec, written) =
            co_await asio::async_write(to.socket(), asio::buffer(bytes.data(), bytes.size()), kUseTuple);
        pieces = 0;
      }
      if (ec) {
        error = io_error_from(ec);
        co_return;
      }
      from.consume(written);
    }
    std::optional<utils::Result<std::size_t, utils::IoError>> read;
    if (pieces < kPiecesPerWake) read = from.fill_ready();
    if (read) {
      ++pieces;
    } else {
      read = co_await from.fill();
      pieces = 0;
    }
    if (!*read) {
      error = read->error();
      co_return;
    }
    if (**read == 0) break;
    activity.touch();
  }
  boost::system::error_code ignored;
  to.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Ends once no byte has passed for the limit: a quiet look is one that finds the last byte's
// time unchanged since the look before.
asio::awaitable<void> idle_watch(const RelayActivity& activity, runtime::Sleeper& sleeper,
                                 std::chrono::nanoseconds limit) {
  int quiet = 0;
  std::int64_t seen = activity.last();
  while (quiet < kIdleLooks) {
    co_await sleeper.sleep(limit / kIdleLooks);
    const std::int64_t now = activity.last();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
}

asio::awaitable<utils::Result<tcp::socket, utils::IoError>> connect_endpoint(tcp::endpoint endpoint) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [error] = co_await socket.async_connect(endpoint, kUseTuple);
  if (error) co_return utils::fail(io_error_from(error));
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

}  // namespace

utils::IoError io_error_from(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category() || error.category() == boost::system::generic_category()) {
    return utils::IoError::from_errno(error.value());
  }
  if (error == asio::error::eof) return utils::IoError::from_kind(utils::IoErrorKind::UnexpectedEof);
  return utils::IoError::custom(utils::IoErrorKind::Other, error.message());
}

BufferedSocket::BufferedSocket(tcp::socket socket)
    : socket_(std::move(socket)), buffer_(std::make_unique_for_overwrite<char[]>(kProxyBufferSize)) {}

void BufferedSocket::consume(std::size_t count) noexcept {
  begin_ += count;
  if (begin_ >= end_) begin_ = end_ = 0;
}

std::optional<utils::Result<std::size_t, utils::IoError>> BufferedSocket::fill_ready() {
  boost::system::error_code ec;
  if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
  if (ec) return utils::Result<std::size_t, utils::IoError>(utils::fail(io_error_from(ec)));
  const std::size_t count = socket_.read_some(asio::buffer(buffer_.get() + end_, kProxyBufferSize - end_), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return std::nullopt;
  if (ec == asio::error::eof) return std::size_t{0};
  if (ec) return utils::Result<std::size_t, utils::IoError>(utils::fail(io_error_from(ec)));
  end_ += count;
  return count;
}

asio::awaitable<utils::Result<std::size_t, utils::IoError>> BufferedSocket::fill() {
  auto [ec, count] = co_await socket_.async_read_some(asio::buffer(buffer_.get() + end_, kProxyBufferSize - end_), kUseTuple);
  if (ec == asio::error::eof) co_return std::size_t{0};
  if (ec) co_return utils::fail(io_error_from(ec));
  end_ += count;
  co_return count;
}

void BufferedSocket::close() noexcept {
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

asio::awaitable<utils::Result<std::string, HeadReadError>> read_head(BufferedSocket& stream, std::size_t limit) {
  std::string head;
  for (;;) {
    if (stream.buffered().empty()) {
      auto read = co_await stream.fill();
      if (!read) co_return utils::fail(HeadReadError{HeadReadError::Kind::Io, read.error()});
      if (*read == 0) co_return utils::fail(HeadReadError{HeadReadError::Kind::Ended, {}});
    }
    const std::string_view view = stream.buffered();
    const std::size_t feed = view.find('\n');
    const std::size_t take = feed == std::string_view::npos ? view.size() : feed + 1;
    if (head.size() + take > limit) co_return utils::fail(HeadReadError{HeadReadError::Kind::TooLarge, {}});
    head.append(view.substr(0, take));
    stream.consume(take);
    if (is_complete_head(head)) co_return head;
  }
}

asio::awaitable<utils::Result<tcp::socket, utils::IoError>> connect_authority(std::string_view authority) {
  const std::size_t colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon == std::string_view::npos ? authority.size() : colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view("0") : authority.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  // An address needs no look-up: the resolver's trip through its own thread cost more than the
  // rest of a tunnel's set-up.
  boost::system::error_code literal_error;
  const auto literal = asio::ip::make_address(std::string(host), literal_error);
  unsigned port_number = 0;
  const auto [port_end, port_error] = std::from_chars(port.data(), port.data() + port.size(), port_number);
  if (!literal_error && port_error == std::errc() && port_end == port.data() + port.size() && port_number <= 65535) {
    co_return co_await connect_endpoint(tcp::endpoint(literal, static_cast<std::uint16_t>(port_number)));
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [resolve_error, results] =
      co_await resolver.async_resolve(host, port, tcp::resolver::numeric_service, kUseTuple);
  if (resolve_error) co_return utils::fail(io_error_from(resolve_error));
  std::optional<utils::IoError> last;
  for (const auto& entry : results) {
    auto connected = co_await connect_endpoint(entry.endpoint());
    if (connected) co_return std::move(*connected);
    last = connected.error();
  }
  if (last) co_return utils::fail(*last);
  co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, std::string(kNoAddressMessage)));
}

asio::awaitable<utils::Result<void, utils::IoError>> relay(BufferedSocket& client, BufferedSocket& upstream,
                                                           RelayActivity& activity, runtime::Sleeper& sleeper,
                                                           std::chrono::nanoseconds idle_limit) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<utils::IoError> up_error;
  std::optional<utils::IoError> down_error;
  // A failure of one direction cuts both: the other is then waiting on a socket that will not
  // be used again.
  auto guarded = [](asio::awaitable<void> copy, std::optional<utils::IoError>& error, BufferedSocket& a,
                    BufferedSocket& b) -> asio::awaitable<void> {
    co_await std::move(copy);
    if (error) {
      boost::system::error_code ignored;
      a.socket().cancel(ignored);
      b.socket().cancel(ignored);
    }
  };
  // A silent tunnel gives its place up: the caller closes both sides. The directions the
  // watch cut end with their wait's cancellation, which is no failure of theirs.
  const auto ended = co_await ((guarded(copy_one_way(client, upstream, activity, up_error), up_error, client, upstream) &&
             guarded(copy_one_way(upstream, client, activity, down_error), down_error, client, upstream)) ||
            idle_watch(activity, sleeper, idle_limit));
  if (ended.index() == 1) co_return utils::ok;
  if (up_error) co_return utils::fail(*up_error);
  if (down_error) co_return utils::fail(*down_error);
  co_return utils::ok;
}

}  // namespace olvex::accelerator
