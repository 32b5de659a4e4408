/*
 * Asks one Java server for its status in a single TCP exchange and turns the JSON it answers into
 * a JavaServerStatus. query_status drives the steps in order: split the address, resolve it to
 * endpoints, connect, send the handshake and the request in one write, then read one
 * length-prefixed packet and parse it. Socket operations and the address lookup pass through
 * within, which gives each the full limit anew and turns failure and expiry alike into an empty
 * optional, so the caller picks the error text. The SRV lookup instead blocks a pool thread under
 * the resolver's own timing. Queries share no state.
 */
#include "mc-server-status/server_status.hpp"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/blocking_pool.hpp"
#include "utils/json/value.hpp"

namespace mc_server_status {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kNoResponse = "No response from server";
constexpr int kProtocolVersion = 765;

StatusError error(std::string_view text) { return StatusError{std::string(text)}; }

// Seven bits go out per byte, lowest first, with the top bit set while more follow: 765 becomes FD
// 05. The test stands at the end so that 0 still writes one byte.
void put_varint(std::string& out, std::uint32_t value) {
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
}

// The length prefix counts the body alone, not itself, which is also how query_status reads the
// answer.
std::string frame(std::string_view body) {
  std::string out;
  put_varint(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

// Host and port are those of the parsed address, even when an SRV record sent the connection
// elsewhere, since resolve changes only its own copies.
std::string handshake_and_request(const ServerAddress& address) {
  std::string handshake;
  put_varint(handshake, 0x00);
  put_varint(handshake, kProtocolVersion);
  // The length is in bytes, not characters, and has to match exactly what is appended next.
  put_varint(handshake, static_cast<std::uint32_t>(address.host.size()));
  handshake.append(address.host);
  // High byte first: 25565 goes out as 63 DD.
  handshake.push_back(static_cast<char>(address.port >> 8));
  handshake.push_back(static_cast<char>(address.port & 0xFF));
  put_varint(handshake, 1);  // next state: status
  // The explicit length 1 matters: built from the bare literal, the view would stop at the zero
  // byte and be empty. The request thus becomes the two bytes 01 00.
  return frame(handshake) + frame(std::string_view("\x00", 1));
}

// The operation's value, or nothing when it failed: a failure must end the race at once, not
// leave it to the timer (the "||" of the awaitable operators waits for the first success).
template <class T>
asio::awaitable<std::optional<T>> caught(asio::awaitable<T> op) {
  try {
    // Asio reports errors here by throwing, including the abort of an operation whose timer has
    // won; all of them end as an empty optional.
    co_return std::optional<T>(co_await std::move(op));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Runs `op` against a timer of `limit`; nothing when the timer wins (the operation is
// cancelled) or the operation fails.
template <class T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> op, std::chrono::nanoseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  try {
    auto outcome = co_await (caught(std::move(op)) || timer.async_wait(asio::use_awaitable));
    // Index 0 means the operation ended first, though its optional may still be empty because it
    // failed; index 1 means the timer did, which falls through to the empty result.
    if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

// One VarInt read byte by byte from the socket, each read within the time-out.
asio::awaitable<std::optional<std::uint32_t>> read_varint(tcp::socket& socket, std::chrono::nanoseconds limit) {
  std::uint32_t value = 0;
  // Five groups of seven bits are enough for 32 bits. As each byte has the limit to itself, a slow
  // server can stretch this to five limits.
  for (int i = 0; i < 5; ++i) {
    // The byte lives in the coroutine's frame, so the buffer stays valid while the read is
    // suspended.
    unsigned char byte = 0;
    auto got = co_await within(asio::async_read(socket, asio::buffer(&byte, 1), asio::use_awaitable), limit);
    if (!got || *got != 1) co_return std::nullopt;
    // The bytes FD 05 give 125, then 5 shifted by 7, which is 640: together 765.
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) co_return value;
  }
  // Five bytes that all announce another one are no VarInt, so reading stops here.
  co_return std::nullopt;
}

// The in-memory twin of read_varint: it moves the view past the bytes it used, so successive calls
// walk through the packet. On failure the view has already moved and should not be used again.
std::optional<std::uint32_t> take_varint(std::string_view& bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5 && !bytes.empty(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// A missing member, or a value neither integer test accepts, counts as 0; an unsigned value too
// large for the result is held at INT64_MAX.
std::int64_t integer_member(const olvex::json::Value* object, std::string_view key) {
  if (object == nullptr) return 0;
  const olvex::json::Value* v = object->find(key);
  if (v == nullptr) return 0;
  if (v->is_i64()) return v->as_i64();
  if (v->is_u64()) return v->as_u64() > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                               : static_cast<std::int64_t>(v->as_u64());
  return 0;
}

struct SrvTarget {
  std::string host;
  std::uint16_t port;
};

// DNS numbers are big-endian: the bytes 63 DD read as 25565. Two readable bytes at p are the
// caller's duty.
std::uint16_t load16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The first SRV record in the answer section of a DNS reply, read by hand so that only the
// resolver functions of the C library itself are needed.
std::optional<SrvTarget> first_srv_record(const unsigned char* message, const unsigned char* end) {
  // The fixed DNS header takes 12 bytes, with the question count at offset 4 and the answer count
  // at offset 6.
  if (end - message < 12) return std::nullopt;
  const unsigned questions = load16(message + 4);
  const unsigned answers = load16(message + 6);
  const unsigned char* p = message + 12;
  char name[NS_MAXDNAME];
  for (unsigned i = 0; i < questions; ++i) {
    // dn_expand returns how many bytes the name takes at p, which for a compressed name is less
    // than its full text. Four bytes of type and class follow each question.
    const int n = dn_expand(message, end, p, name, sizeof name);
    if (n < 0 || end - (p + n) < 4) return std::nullopt;
    p += n + 4;
  }
  for (unsigned i = 0; i < answers; ++i) {
    const int n = dn_expand(message, end, p, name, sizeof name);
    // Ten bytes follow the record's name: type 2, class 2, TTL 4 and data length 2. Hence the type
    // at offset 0 and the length at offset 8.
    if (n < 0 || end - (p + n) < 10) return std::nullopt;
    p += n;
    const std::uint16_t type = load16(p);
    const std::uint16_t length = load16(p + 8);
    p += 10;
    // Compared as a distance, so that no pointer beyond the end is ever formed.
    if (end - p < length) return std::nullopt;
    // The data holds priority, weight and port in two bytes each, then a name of at least one
    // byte, which makes 7 the minimum.
    if (type == ns_t_srv && length >= 7) {
      char target[NS_MAXDNAME];
      // A target that is the DNS root expands to an empty text, meaning the service is not
      // offered; such a record is passed over.
      if (dn_expand(message, end, p + 6, target, sizeof target) >= 0 && target[0] != '\0') {
        return SrvTarget{target, load16(p + 4)};
      }
    }
    p += length;
  }
  return std::nullopt;
}

// The first service record of "_minecraft._tcp.<host>", if any. Blocking: runs on the pool.
std::optional<SrvTarget> lookup_srv(const std::string& host, std::chrono::nanoseconds limit) {
  // A resolver state of its own per call, as several pool threads may be looking up names at the
  // same time.
  struct __res_state state {};
  if (res_ninit(&state) != 0) return std::nullopt;
  // The resolver counts in whole seconds: 2.9 seconds become 2, and 400 milliseconds would become
  // 0 and are raised to 1.
  state.retrans = std::max<int>(1, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  state.retry = 1;
  std::vector<unsigned char> answer(4096);
  const std::string name = "_minecraft._tcp." + host;
  const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer.data(), static_cast<int>(answer.size()));
  std::optional<SrvTarget> found;
  // The length is capped at the buffer, so the parser's end pointer cannot lie beyond the 4096
  // bytes even when a larger reply is reported.
  if (length > 0) found = first_srv_record(answer.data(), answer.data() + std::min<int>(length, static_cast<int>(answer.size())));
  res_nclose(&state);
  return found;
}

asio::awaitable<std::optional<std::vector<tcp::endpoint>>> resolve(const ServerAddress& address,
                                                                    std::chrono::nanoseconds limit) {
  boost::system::error_code ec;
  const auto literal = asio::ip::make_address(address.host, ec);
  if (!ec) co_return std::vector<tcp::endpoint>{tcp::endpoint(literal, address.port)};
  std::string host = address.host;
  std::uint16_t port = address.port;
  // A port the user wrote settles the matter, so SRV is asked only without one.
  if (!address.explicit_port) {
    auto job = [host, limit] { return lookup_srv(host, limit); };
    auto srv = co_await olvex::runtime::spawn_blocking(std::move(job));
    // The outer test covers the pool, the inner one the lookup. Failing either is no error: the
    // host and port as given are used.
    if (srv && *srv) {
      host = (*srv)->host;
      port = (*srv)->port;
    }
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto results = co_await within(resolver.async_resolve(host, std::to_string(port), asio::use_awaitable), limit);
  if (!results || results->empty()) co_return std::nullopt;
  std::vector<tcp::endpoint> endpoints;
  // All endpoints are kept, as async_connect tries them in turn; the whole series shares one
  // limit.
  for (const auto& entry : *results) endpoints.push_back(entry.endpoint());
  co_return endpoints;
}

}  // namespace

olvex::utils::Result<ServerAddress, StatusError> parse_server_address(std::string_view address) {
  ServerAddress out;
  std::string_view host = address;
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return olvex::utils::fail(error("invalid server address"));
    // In "[::1]:25565" the bracket closes at index 4, so the host is the 3 characters "::1". The
    // text inside is not checked here.
    host = address.substr(1, close - 1);
    const std::string_view rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return olvex::utils::fail(error("invalid server address"));
      port = rest.substr(1);
      out.explicit_port = true;
    }
  } else if (const auto colon = address.rfind(':');
             colon != std::string_view::npos && address.find(':') == colon) {
    // Reached only with exactly one colon. A text with several, such as "::1", is taken whole as
    // the host and has no port.
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    out.explicit_port = true;
  }
  if (host.empty()) return olvex::utils::fail(error("invalid server address"));
  if (out.explicit_port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing text such as "80x", and from_chars itself refuses a plus
    // sign. "host:" fails too, since a colon with nothing after it still counts as an explicit
    // port.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return olvex::utils::fail(error("invalid server port"));
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  out.host = std::string(host);
  return out;
}

StatusResult parse_status_json(std::string_view text) {
  auto parsed = olvex::json::parse(text);
  // The only failure of this function: once the root is an object, absent or odd members leave
  // their defaults in place.
  if (!parsed || !parsed->is_object()) return olvex::utils::fail(error("invalid status response"));
  const olvex::json::Value& root = *parsed;
  JavaServerStatus status;
  const olvex::json::Value* players = root.find("players");
  status.players_online = integer_member(players, "online");
  status.players_max = integer_member(players, "max");
  status.description = std::string(kNoDescription);
  if (const olvex::json::Value* d = root.find("description")) {
    if (d->is_string()) {
      status.description = d->as_string();
    } else if (const olvex::json::Value* t = d->find("text"); t && t->is_string()) {
      status.description = t->as_string();
    }
  }
  if (const olvex::json::Value* f = root.find("favicon"); f && f->is_string()) status.favicon = f->as_string();
  if (const olvex::json::Value* v = root.find("version")) {
    if (const olvex::json::Value* n = v->find("name"); n && n->is_string()) status.version_name = n->as_string();
  }
  return status;
}

asio::awaitable<StatusResult> query_status(std::string address_text, const ServerQueryOptions& options,
                                           ServerKind kind) {
  if (kind != ServerKind::Java) co_return olvex::utils::fail(error("Bedrock status queries are not supported"));
  // Copied before the first suspension, so the options given by reference are not touched again
  // afterwards.
  const auto limit = options.timeout;
  auto address = parse_server_address(address_text);
  if (!address) co_return olvex::utils::fail(std::move(address).error());
  auto endpoints = co_await resolve(*address, limit);
  if (!endpoints) co_return olvex::utils::fail(error("Failed to resolve server address"));

  tcp::socket socket(co_await asio::this_coro::executor);
  auto connected = co_await within(asio::async_connect(socket, *endpoints, asio::use_awaitable), limit);
  if (!connected) co_return olvex::utils::fail(error("Failed to connect to server"));

  // Kept in a local because the buffer below only points at it; a temporary would be gone while
  // the write is pending.
  const std::string request = handshake_and_request(*address);
  auto sent = co_await within(asio::async_write(socket, asio::buffer(request), asio::use_awaitable), limit);
  if (!sent) co_return olvex::utils::fail(error(kNoResponse));

  const auto length = co_await read_varint(socket, limit);
  if (!length || *length == 0) co_return olvex::utils::fail(error(kNoResponse));
  // The length is the server's claim, so it is bounded before memory of that size is allocated.
  if (*length > kMaxPacketSize) co_return olvex::utils::fail(error("Status response exceeds the packet limit"));
  std::string packet(*length, '\0');
  // Completes only when the whole packet has arrived, all of it within one limit.
  auto got = co_await within(asio::async_read(socket, asio::buffer(packet), asio::use_awaitable), limit);
  if (!got) co_return olvex::utils::fail(error(kNoResponse));

  std::string_view body = packet;
  const auto id = take_varint(body);
  if (!id || *id != 0) co_return olvex::utils::fail(error("invalid status response"));
  const auto text_length = take_varint(body);
  // After take_varint the view holds only what follows the length, so the sizes compare directly.
  // A packet 00 02 7B 7D has id 0, text length 2 and the text "{}"; bytes after the text are
  // ignored.
  if (!text_length || *text_length > body.size()) co_return olvex::utils::fail(error("invalid status response"));
  co_return parse_status_json(body.substr(0, *text_length));
}

}  // namespace mc_server_status
