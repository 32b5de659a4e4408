#pragma once
// DiscoverClient: the shared plain HTTP client with one layer around its requests, a retry
// layer for transient failures (a transport failure, or the statuses 403, 408, 429 and 500 to
// 599) with exponential back-off from 1 s, doubling, capped at 30 minutes, full jitter, no limit
// on the number of retries and one hour in all: no new wait starts once an hour has passed since
// the first attempt. Each retry is logged as a warning. Every other outcome goes back at once.
//
// Built per command call and copied for each concurrent request; copies share the client's
// connection pool and nothing else.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "tasks/net/client.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::discover {

inline constexpr std::string_view kRetryLogTarget = "app_lib::discover::client";
inline constexpr auto kRetryFirstInterval = std::chrono::seconds(1);
inline constexpr auto kRetryLargestInterval = std::chrono::minutes(30);
inline constexpr auto kRetryTotalTime = std::chrono::hours(1);

// A uniform factor in [0, 1).
using JitterSource = std::function<double()>;

struct RetryTimekeeping {
  runtime::Clock* clock = &runtime::real_clock();
  runtime::Sleeper* sleeper = &runtime::real_sleeper();
  JitterSource jitter;  // empty: a per-thread generator
  utils::logging::Logger* logger = nullptr;  // null: the process logger
};

class DiscoverClient {
 public:
  explicit DiscoverClient(tasks::net::HttpClient client, RetryTimekeeping time = {});

  // Sends the request through the retry layer: the final response or the final error.
  boost::asio::awaitable<tasks::net::HttpResult<tasks::net::Response>> send(tasks::net::Request request) const;
  // A GET of the URL text with the query pairs appended to whatever query it has; a URL that
  // does not parse fails at once with a builder error.
  boost::asio::awaitable<tasks::net::HttpResult<tasks::net::Response>> get(
      std::string_view url, const std::vector<std::pair<std::string, std::string>>& query = {}) const;

  const tasks::net::HttpClient& http() const noexcept { return client_; }

 private:
  tasks::net::HttpClient client_;
  RetryTimekeeping time_;
};

DiscoverClient build_discover_client(tasks::net::HttpClient client);

// Whether the outcome is one the retry layer repeats.
bool is_transient(const tasks::net::HttpResult<tasks::net::Response>& outcome) noexcept;
// The wait before retry n (0 for the first): min(1 s × 2^n, 30 min) × factor, capped at 30 min.
runtime::Duration retry_wait(std::uint32_t retries, double factor) noexcept;

// The URL text with "key=value" pairs appended to its query (before any fragment).
std::string with_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace olvex::discover
