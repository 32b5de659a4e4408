#pragma once
// Live status of the visible entries of a server list: every entry is asked once over the Java
// exchange, at most ten at a time, each network step cut off after five seconds, SRV records
// asked of the configured DNS servers, and the answers are written into the list in the order
// the queries finished. Nothing is stored.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/server/servers_dat.hpp"
#include "mc-server-status/server_status.hpp"

namespace olvex::instance::helpers::server {

// The status client: mc_server_status::query_status in the launcher, a fake in tests.
using StatusQueryFn = std::function<boost::asio::awaitable<mc_server_status::StatusResult<mc_server_status::ServerStatus>>(
    std::string address, mc_server_status::QueryOptions options, bool bedrock)>;

inline constexpr unsigned kQueryConcurrency = 10;

using QueryOutcome = std::pair<std::string, std::optional<mc_server_status::JavaStatus>>;

// (address, status or nothing) per entry, in the order the queries finished.
boost::asio::awaitable<std::vector<QueryOutcome>> query_server_statuses(ServerList servers, StatusQueryFn query);

// Writes the outcomes into the first entry of each address: isQueried always; on success online,
// the counts (a negative count shows as 0), the description and, when the server sent one, the
// favicon in place of the stored icon.
void apply_server_statuses(ServerList& servers, const std::vector<QueryOutcome>& outcomes);

}  // namespace olvex::instance::helpers::server
