#pragma once
// The status of a Java game server, asked directly with the server-list status exchange over
// TCP: a handshake naming the next state "status", a status request, and one response packet
// carrying the server's status JSON. The time-out applies to each network step on its own
// (name resolution, connecting, sending, each read), not to the query as a whole.
//
// Addresses are a host name or IP literal, optionally with ":" and a port ("[v6]:port" for a
// bracketed IPv6 literal); 25565 when none is given. A host name also consults the DNS service
// record "_minecraft._tcp.<host>"; an IP literal is never looked up at all.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "utils/result.hpp"

namespace mc_server_status {

inline constexpr std::uint16_t kDefaultPort = 25565;
// The largest packet the protocol can frame (a length of at most three VarInt bytes).
inline constexpr std::size_t kMaxPacketSize = (std::size_t{1} << 21) - 1;
inline constexpr std::string_view kNoDescription = "No description";

enum class ServerKind { Java, Bedrock };

struct ServerQueryOptions {
  unsigned concurrency_limit = 10;
  std::chrono::nanoseconds timeout = std::chrono::seconds(5);
};

struct JavaServerStatus {
  std::int64_t players_online = 0;  // "players"."online"; 0 when absent or not an integer
  std::int64_t players_max = 0;     // "players"."max"
  std::string description;          // the "description" text, or kNoDescription
  std::optional<std::string> favicon;
  std::string version_name;         // "version"."name", for callers that show it
};

struct StatusError {
  std::string message;
};
inline std::string olvex_message(const StatusError& error) { return error.message; }

using StatusResult = olvex::utils::Result<JavaServerStatus, StatusError>;

// The status fields of a server's status JSON text.
StatusResult parse_status_json(std::string_view text);

struct ServerAddress {
  std::string host;
  std::uint16_t port = kDefaultPort;
  bool explicit_port = false;
};
// Splits "host[:port]"; fails on an empty host or a port outside 1..65535.
olvex::utils::Result<ServerAddress, StatusError> parse_server_address(std::string_view address);

// One status query. Bedrock is not spoken: it fails at once.
boost::asio::awaitable<StatusResult> query_status(std::string address, const ServerQueryOptions& options,
                                                  ServerKind kind);

}  // namespace mc_server_status
