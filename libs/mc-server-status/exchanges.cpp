// The Java status exchange over TCP, the Bedrock unconnected ping over UDP, and batches of both.
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "mc-server-status/server_status.hpp"
#include "runtime/clock.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/timeout.hpp"

namespace mc_server_status {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using olvex::utils::fail;

// Turns server addresses into ServerStatus values. Both queries split and resolve the address,
// look up optional DNS details, exchange packets and pass the decoded details to make_status; Java
// adds an SRV lookup and a length-framed read, while Bedrock sends one datagram and reads one. The
// awaited socket operations go through step, which gives each its own time limit and turns system
// errors into StatusError values, so a whole query may last longer than options.timeout. A batch
// runs its queries as tasks under a semaphore and gathers the outcomes in one locked list.
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kBedrockReplyBuffer = 1024;
constexpr unsigned char kRakNetMagic[16] = {0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                                            0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};

StatusError protocol(std::string text) { return StatusError{StatusErrorKind::Protocol, std::move(text), {}}; }

// Joins the message and the number: a refused connection on Linux reads "Connection refused (os
// error 111)".
std::string system_text(const boost::system::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// One network step within its own limit: Timeout when the limit passes first (the operation is
// cancelled and waited for), `kind` with the system's text when it fails.
template <class T>
asio::awaitable<StatusResult<T>> step(asio::awaitable<T> op, std::chrono::nanoseconds limit, StatusErrorKind kind) {
  // Only system_error becomes a result; any other exception, such as bad_alloc, passes on to the
  // caller.
  try {
    auto outcome = co_await olvex::runtime::with_timeout(
        std::move(op), std::chrono::duration_cast<olvex::runtime::Duration>(limit), olvex::runtime::real_sleeper());
    if (!outcome) co_return fail(StatusError{StatusErrorKind::Timeout, {}, {}});
    if constexpr (std::is_void_v<T>) {
      co_return StatusResult<void>{};
    } else {
      co_return std::move(*outcome);
    }
  } catch (const boost::system::system_error& e) {
    co_return fail(StatusError{kind, system_text(e.code()), {}});
  }
}

asio::awaitable<void> connect_to(tcp::socket& socket, tcp::endpoint endpoint) {
  co_await socket.async_connect(endpoint, asio::use_awaitable);
}

asio::awaitable<std::size_t> write_all(tcp::socket& socket, std::string_view bytes) {
  const std::size_t n = co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
  // Throwing lets step report a short write with the caller's error kind, like any other network
  // failure.
  if (n != bytes.size()) throw boost::system::system_error(asio::error::broken_pipe);
  co_return n;
}

// A read of what is there; 0 once the peer has closed.
asio::awaitable<std::size_t> read_chunk(tcp::socket& socket, char* buffer) {
  boost::system::error_code ec;
  // The error is redirected into ec so that an orderly close can be told from a failure: end of
  // file returns 0, the rest is thrown for step to catch.
  const std::size_t n =
      co_await socket.async_read_some(asio::buffer(buffer, kReadChunk), asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::eof) co_return 0;
  if (ec) throw boost::system::system_error(ec);
  co_return n;
}

// Reads until the declared packet length has arrived or the peer closes.
asio::awaitable<StatusResult<std::string>> read_response(tcp::socket& socket, std::chrono::nanoseconds limit) {
  std::string response;
  response.reserve(1024);
  auto chunk = std::make_unique<char[]>(kReadChunk);
  std::optional<std::size_t> expected;
  while (true) {
    auto got = co_await step(read_chunk(socket, chunk.get()), limit, StatusErrorKind::Io);
    if (!got) co_return fail(std::move(got).error());
    if (*got == 0) break;
    response.append(chunk.get(), *got);
    // A VarInt takes at most five bytes, so with five in hand the length prefix is complete. If it
    // still cannot be read, the loop goes on until the peer closes or the cap below is passed.
    if (!expected && response.size() > 4) {
      if (auto length = read_varint(response, 0)) {
        // The protocol frames nothing longer; a larger or negative length is no status packet.
        if (length->first < 0 || static_cast<std::size_t>(length->first) > kMaxPacketSize) {
          co_return fail(protocol("Status response exceeds the packet limit"));
        }
        // The length does not count its own prefix, so the prefix size is added: a length of 300
        // takes two bytes, which makes 302 expected.
        expected = static_cast<std::size_t>(length->first) + length->second;
      }
    }
    // A chunk may bring more than the packet; the extra bytes stay in the returned string.
    if (expected && response.size() >= *expected) break;
    // The largest packet plus the longest prefix. With a known length the loop has ended by this
    // size, so this bounds the replies whose prefix could not be read.
    if (response.size() > kMaxPacketSize + 5) co_return fail(protocol("Status response exceeds the packet limit"));
  }
  // Only a reply with no bytes fails here. One cut short by an early close is returned as it is,
  // for the decoder to judge.
  if (response.empty()) co_return fail(protocol("No response from server"));
  co_return response;
}

// The ip and port come from the resolved endpoint, while host is the name that was asked for, so
// after an SRV redirect the port may not be the one belonging to host.
ServerStatus make_status(const SocketAddress& endpoint, std::string host, std::optional<DnsInfo> dns,
                         StatusDetails details, double latency_ms) {
  ServerStatus status;
  status.ip = ip_to_text(endpoint.ip);
  status.host = std::move(host);
  status.port = endpoint.port;
  status.latency_ms = latency_ms;
  status.online = true;
  status.dns = std::move(dns);
  status.details = std::move(details);
  return status;
}

// Only parses the text and never does a lookup; any parse error means the host is treated as a
// name.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::uint64_t unix_time_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Before 1970 the field has no meaning; it is sent as 0.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

// The size is fixed: 1 id byte, 8 of time, 16 of magic and 8 zeros make 33. The time goes out high
// byte first, so 1000 (0x3E8) is sent as six zero bytes, then 03 and E8.
std::string bedrock_ping(std::uint64_t time_millis) {
  std::string ping;
  ping.reserve(33);
  ping.push_back('\x01');
  for (int shift = 56; shift >= 0; shift -= 8) ping.push_back(static_cast<char>((time_millis >> shift) & 0xFF));
  ping.append(reinterpret_cast<const char*>(kRakNetMagic), sizeof kRakNetMagic);
  ping.append(8, '\x00');
  return ping;
}

asio::awaitable<StatusResult<ServerStatus>> query_java_status(std::string address, QueryOptions options) {
  const auto start = std::chrono::system_clock::now();
  const auto limit = options.timeout;
  auto split = split_server_address(address, kJavaDefaultPort);
  if (!split) co_return fail(std::move(split).error());
  std::string target = split->host;
  std::uint16_t port = split->port;
  // A port written in the address wins over any SRV record, and an IP literal has no name to look
  // one up for.
  if (!split->port_given && !is_ip_literal(split->host)) {
    // Any failure of the SRV lookup only means the host itself on the default port.
    if (auto srv = co_await resolve_srv_target(split->host, options)) {
      target = srv->host;
      port = srv->port;
    }
  }
  auto endpoint = co_await resolve_address(target, port, limit);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  std::optional<DnsInfo> dns;
  // These details are extra: when the lookup fails, dns stays empty and the query goes on.
  if (auto found = co_await lookup_host_addresses(target, limit)) dns = std::move(*found);

  tcp::socket socket(co_await asio::this_coro::executor);
  const tcp::endpoint peer(endpoint->ip, endpoint->port);
  if (auto connected = co_await step(connect_to(socket, peer), limit, StatusErrorKind::Connect); !connected) {
    co_return fail(std::move(connected).error());
  }
  boost::system::error_code ec;
  // The handshake and the status request are two small writes in a row; without this option the
  // second could be held back until the first is acknowledged.
  socket.set_option(tcp::no_delay(true), ec);
  if (ec) co_return fail(StatusError{StatusErrorKind::Io, system_text(ec), {}});
  // Built from the target and port left after the SRV step, not from the address as given. It is a
  // named string because write_all only views the bytes, which must live until the write ends.
  const std::string handshake = java_handshake(target, port);
  if (auto sent = co_await step(write_all(socket, handshake), limit, StatusErrorKind::Io); !sent) {
    co_return fail(std::move(sent).error());
  }
  if (auto sent = co_await step(write_all(socket, kStatusRequest), limit, StatusErrorKind::Io); !sent) {
    co_return fail(std::move(sent).error());
  }
  auto response = co_await read_response(socket, limit);
  if (!response) co_return fail(std::move(response).error());
  auto decoded = decode_java_status_response(*response, start);
  if (!decoded) co_return fail(std::move(decoded).error());
  co_return make_status(*endpoint, split->host, std::move(dns), server_status_json_deserialize(decoded->json),
                        decoded->latency_ms);
}

asio::awaitable<StatusResult<ServerStatus>> query_bedrock_status(std::string address, QueryOptions options) {
  const auto start = std::chrono::system_clock::now();
  const auto limit = options.timeout;
  auto split = split_server_address(address, kBedrockDefaultPort);
  if (!split) co_return fail(std::move(split).error());
  auto endpoint = co_await resolve_address(split->host, split->port, limit);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  std::optional<DnsInfo> dns;
  if (auto found = co_await lookup_host_addresses(split->host, limit)) dns = std::move(*found);

  udp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  // Port 0 lets the system choose a free local port.
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) co_return fail(StatusError{StatusErrorKind::Io, system_text(ec), {}});
  // Connected, the socket takes datagrams from the server's address only: a stray or forged
  // datagram from elsewhere is never read as the server's answer.
  socket.connect(udp::endpoint(endpoint->ip, endpoint->port), ec);
  if (ec) co_return fail(StatusError{StatusErrorKind::Io, system_text(ec), {}});
  const std::string ping = bedrock_ping(unix_time_millis());
  // The coroutine reaches its captures through the closure, so the closure is kept in a variable
  // that outlives the awaited send.
  auto send = [&socket, &ping]() -> asio::awaitable<std::size_t> {
    co_return co_await socket.async_send(asio::buffer(ping), asio::use_awaitable);
  };
  if (auto sent = co_await step(send(), limit, StatusErrorKind::Io); !sent) co_return fail(std::move(sent).error());
  // The receive fills bytes that already exist and does not grow the string, so it is sized first;
  // later only the part that was received is parsed.
  std::string reply(kBedrockReplyBuffer, '\0');
  auto receive = [&socket, &reply]() -> asio::awaitable<std::size_t> {
    co_return co_await socket.async_receive(asio::buffer(reply), asio::use_awaitable);
  };
  auto received = co_await step(receive(), limit, StatusErrorKind::Io);
  if (!received) co_return fail(std::move(received).error());
  if (*received < kBedrockTextOffset) co_return fail(protocol("Response too short"));
  // Taken before the pong is parsed, so parsing does not add to the latency.
  auto latency = elapsed_since_start(start);
  if (!latency) co_return fail(std::move(latency).error());
  auto status = read_bedrock_pong(std::string_view(reply).substr(0, *received));
  if (!status) co_return fail(std::move(status).error());
  co_return make_status(*endpoint, split->host, std::move(dns), std::move(*status), *latency);
}

asio::awaitable<StatusResult<ServerStatus>> query_status(std::string address, QueryOptions options, bool bedrock) {
  if (bedrock) co_return co_await query_bedrock_status(std::move(address), std::move(options));
  co_return co_await query_java_status(std::move(address), std::move(options));
}

namespace {

// Shared by the tasks of one batch, each holding a reference. The permits and options are set
// before any task starts and are not reassigned after that; the lock guards outcomes.
struct Batch {
  std::shared_ptr<olvex::runtime::Semaphore> permits;
  QueryOptions options;
  std::mutex lock;
  // In order of completion, not of the request: if the second entry answers first, it is listed
  // first. Callers match by the address and bedrock flag in each outcome.
  std::vector<BatchOutcome> outcomes;
};

asio::awaitable<void> batch_task(std::shared_ptr<Batch> batch, BatchEntry entry) {
  // The permit is held until the coroutine ends, which keeps the number of running queries within
  // max_concurrent.
  auto permit = co_await batch->permits->acquire();
  // Stands as the result when no permit is granted, so the entry is still reported.
  StatusResult<ServerStatus> outcome = fail(protocol("the batch was closed"));
  if (permit) outcome = co_await query_status(entry.address, batch->options, entry.bedrock);
  // Locked only after the last co_await, so the mutex is never held while the task is suspended.
  std::lock_guard guard(batch->lock);
  batch->outcomes.push_back(BatchOutcome{std::move(entry.address), entry.bedrock, std::move(outcome)});
}

}  // namespace

asio::awaitable<std::vector<BatchOutcome>> query_statuses(std::vector<BatchEntry> entries, QueryOptions options) {
  auto permits = olvex::runtime::Semaphore::create(options.max_concurrent);
  // Without a semaphore nothing is queried, yet each entry still gets its own failed outcome, in
  // the order given.
  if (!permits) {
    std::vector<BatchOutcome> refused;
    for (auto& entry : entries) {
      refused.push_back(BatchOutcome{std::move(entry.address), entry.bedrock,
                                     fail(protocol("max_concurrent must be at least 1"))});
    }
    co_return refused;
  }
  if (entries.empty()) co_return std::vector<BatchOutcome>{};
  auto batch = std::make_shared<Batch>();
  batch->permits = std::move(*permits);
  batch->options = std::move(options);
  batch->outcomes.reserve(entries.size());
  const auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, batch_task(batch, BatchEntry{}), asio::deferred));
  std::vector<Op> tasks;
  tasks.reserve(entries.size());
  // Deferred tasks do not start here; they start when the group below is awaited.
  for (auto& entry : entries) tasks.push_back(asio::co_spawn(executor, batch_task(batch, std::move(entry)), asio::deferred));
  // Waits for all tasks, and one failed query does not cancel the others: its failure is stored as
  // an outcome like any other.
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(tasks))
                             .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  (void)errors;
  std::lock_guard guard(batch->lock);
  co_return std::move(batch->outcomes);
}

}  // namespace mc_server_status
