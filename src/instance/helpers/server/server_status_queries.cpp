/*
 * Asks a list of servers for their status with a bounded number of queries at once, then merges
 * the answers into a list. The lanes share one run object, taking addresses from it and adding
 * outcomes to it until none are left. Merging is a separate step that matches by address, so the
 * list it updates need not be the one that was queried.
 */
#include "instance/helpers/server/server_status_queries.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "utils/addresses/endpoints.hpp"

namespace olvex::instance::helpers::server {
namespace {

namespace asio = boost::asio;

// Each lane holds a shared pointer to this, so it lives until the last one ends. `lock` guards
// `next` and `outcomes`; the other fields are set before the lanes start and only read afterwards.
struct QueryRun {
  std::vector<std::string> targets;
  mc_server_status::QueryOptions options{kQueryConcurrency, std::chrono::seconds(5),
                                         utils::addresses::endpoints().srv_dns_servers};
  StatusQueryFn query;
  std::mutex lock;
  std::size_t next = 0;
  std::vector<QueryOutcome> outcomes;
};

// One of the ten lanes: takes the next target in list order until none is left.
asio::awaitable<void> query_lane(std::shared_ptr<QueryRun> run) {
  while (true) {
    std::string address;
    {
      // The guard's scope ends before the query is awaited. Holding a mutex across a suspension
      // would block the other lanes, and the coroutine might resume on a thread that does not own
      // it.
      std::lock_guard guard(run->lock);
      if (run->next == run->targets.size()) co_return;
      address = run->targets[run->next++];
    }
    std::optional<mc_server_status::JavaStatus> status;
    try {
      auto result = co_await run->query(address, run->options, false);
      if (result) {
        // An answer with details of another kind leaves `status` empty, just like a failed query.
        if (auto* java = std::get_if<mc_server_status::JavaStatus>(&result->details)) status = std::move(*java);
      }
    } catch (const std::exception&) {
      // A failed query only marks its entry as asked.
    }
    std::lock_guard guard(run->lock);
    // Outcomes are added as queries finish, not in list order, so each carries its address.
    run->outcomes.emplace_back(std::move(address), std::move(status));
  }
}

// Negative counts become 0, because casting -1 directly would give 18446744073709551615.
std::uint64_t shown_count(std::int64_t count) { return count < 0 ? 0 : static_cast<std::uint64_t>(count); }

}  // namespace

asio::awaitable<std::vector<QueryOutcome>> query_server_statuses(ServerList servers, StatusQueryFn query) {
  auto run = std::make_shared<QueryRun>();
  run->query = std::move(query);
  for (const GameServerInfo& server : servers) run->targets.push_back(server.ip);
  if (run->targets.empty()) co_return std::vector<QueryOutcome>{};
  const auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, query_lane(run), asio::deferred));
  std::vector<Op> lanes;
  // A short list gets no idle lanes: three servers start three.
  const std::size_t lane_count = std::min<std::size_t>(kQueryConcurrency, run->targets.size());
  // A deferred operation does not run yet; the lanes start when the group below is awaited.
  for (std::size_t i = 0; i < lane_count; ++i) lanes.push_back(asio::co_spawn(executor, query_lane(run), asio::deferred));
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(lanes))
                             .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  (void)errors;
  std::lock_guard guard(run->lock);
  co_return std::move(run->outcomes);
}

void apply_server_statuses(ServerList& servers, const std::vector<QueryOutcome>& outcomes) {
  for (const auto& [address, status] : outcomes) {
    auto entry = std::find_if(servers.begin(), servers.end(), [&](const GameServerInfo& s) { return s.ip == address; });
    // An address that is no longer in the list is skipped.
    if (entry == servers.end()) continue;
    entry->is_queried = true;
    // Without a status the entry is only marked as asked, and its other fields keep their values.
    if (!status) continue;
    entry->online = true;
    entry->players_online = shown_count(status->players_online);
    entry->players_max = shown_count(status->players_max);
    entry->description = status->description;
    // A server that sends no favicon keeps the icon already stored.
    if (status->favicon) entry->icon_src = *status->favicon;
  }
}

}  // namespace olvex::instance::helpers::server
