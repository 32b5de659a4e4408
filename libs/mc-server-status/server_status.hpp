#pragma once
// The status of game servers, asked directly: the Java Edition server-list status exchange over
// TCP (a handshake naming the next state "status", a status request, one response packet with
// the server's status JSON) and the Bedrock Edition unconnected ping over UDP. Each network step
// (the SRV lookup, the address lookup, connecting, each write, each read, the Bedrock send and
// receive) has the time limit of QueryOptions on its own; nothing bounds a query as a whole.
//
// Addresses are a host, optionally with ":" and a port; a bracketed IPv6 literal takes its port
// after the bracket ("[::1]:25565"), a bare one takes none. Java addresses without a port consult
// the SRV record "_minecraft._tcp.<host>" at the DNS servers of QueryOptions (never the system's
// own); an IP literal is never looked up at all. SRV answers and socket addresses are kept for
// 300 seconds, process-wide.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "mc-server-status/status_records.hpp"

namespace mc_server_status {

// The SRV record of "_minecraft._tcp.<host>" of the lowest priority (the first of equal ones),
// its target without trailing dots; from the cache while fresh. Resolve or Timeout otherwise.
boost::asio::awaitable<StatusResult<SrvTarget>> resolve_srv_target(std::string host, const QueryOptions& options);
struct SocketAddress {
  boost::asio::ip::address ip;
  std::uint16_t port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};
// One socket address of host:port, the first IPv4 one the system lookup gives, else the first;
// from the cache while fresh. The lookup runs on the blocking pool, bounded by `limit`.
boost::asio::awaitable<StatusResult<SocketAddress>> resolve_address(std::string host, std::uint16_t port,
                                                                    std::chrono::nanoseconds limit);
// Every address of the host, in the system's order; never cached.
boost::asio::awaitable<StatusResult<DnsInfo>> lookup_host_addresses(std::string host, std::chrono::nanoseconds limit);
std::string ip_to_text(const boost::asio::ip::address& address);

// What the lookups consult, replaceable for tests: the wall clock the caches stamp with and the
// system's address lookup (host → addresses in its order, or the system error's text).
struct ResolverHooks {
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  std::function<olvex::utils::Result<std::vector<boost::asio::ip::address>, std::string>(const std::string& host)>
      system_lookup;
};
// Empty members fall back to the real ones. Also empties both caches.
void set_resolver_hooks(ResolverHooks hooks);

boost::asio::awaitable<StatusResult<ServerStatus>> query_java_status(std::string address, QueryOptions options);
boost::asio::awaitable<StatusResult<ServerStatus>> query_bedrock_status(std::string address, QueryOptions options);
boost::asio::awaitable<StatusResult<ServerStatus>> query_status(std::string address, QueryOptions options,
                                                                bool bedrock);

struct BatchEntry {
  std::string address;
  bool bedrock = false;
};
struct BatchOutcome {
  std::string address;
  bool bedrock = false;
  StatusResult<ServerStatus> outcome;
};
// Every entry queried once, at most max_concurrent at a time; the outcomes in the order the
// queries finished. A max_concurrent of 0 is refused: every entry gets Protocol
// "max_concurrent must be at least 1" and nothing is queried.
boost::asio::awaitable<std::vector<BatchOutcome>> query_statuses(std::vector<BatchEntry> entries,
                                                                 QueryOptions options);

}  // namespace mc_server_status
