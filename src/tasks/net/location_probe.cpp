/*
 * Fetches two pages concurrently and pulls one value out of each. join_requests() makes a probe()
 * per request and waits for both; a probe sends, reads the body up to the limit and hands it to
 * location_from_trace(), which scans it line by line. A failed request, an unreadable body and a
 * missing line all become an empty optional, so one probe's failure leaves the other's result
 * alone.
 */
#include "tasks/net/location_probe.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <tuple>

#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::tasks::net {
namespace {

constexpr std::string_view kLogTarget = "app_lib::utils::web";

boost::asio::awaitable<std::optional<std::string>> probe(HttpClient client, Request request,
                                                         LocationProbeOptions options) {
  // Taken before the request is moved away, and without credentials because it goes into the log.
  const std::string url = request.url().without_credentials().text();
  auto response = co_await client.send(std::move(request));
  if (!response) co_return std::nullopt;
  auto body = co_await response->read_all(options.body_limit);
  if (!body) co_return std::nullopt;
  std::optional<std::string> location = location_from_trace(*body);
  if (!location) co_return std::nullopt;
  utils::logging::Logger& logger = options.logger != nullptr ? *options.logger : utils::logging::Logger::global();
  OLVEX_LOG_WITH(logger, utils::logging::Level::Info, kLogTarget, "Check location from {}, return {}", url, *location);
  co_return location;
}

}  // namespace

std::optional<std::string> location_from_trace(std::string_view page) {
  for (;;) {
    const std::size_t end = page.find('\n');
    // On a last line without a line break `end` is npos, and substr() takes the rest.
    std::string_view line = page.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("loc=")) {
      // The value ends at the next "=", if any.
      const std::string_view value = line.substr(4);
      // For "loc=DE=x" the cut leaves "DE"; without a second "=" the whole value stays. A bare
      // "loc=" gives an empty string, not none, and ends the search.
      return std::string(utils::trim_unicode_white_space(value.substr(0, value.find('='))));
    }
    if (end == std::string_view::npos) break;
    page.remove_prefix(end + 1);
  }
  return std::nullopt;
}

boost::asio::awaitable<std::pair<std::optional<std::string>, std::optional<std::string>>> join_requests(
    HttpClient client, Request first, Request second, LocationProbeOptions options) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Calling probe() only creates the awaitable; both start at the && below. That operator cancels
  // the other side when one throws, which is why a probe reports failure as an empty value.
  auto first_probe = probe(client, std::move(first), options);
  auto second_probe = probe(client, std::move(second), options);
  auto both = co_await (std::move(first_probe) && std::move(second_probe));
  co_return std::pair{std::move(std::get<0>(both)), std::move(std::get<1>(both))};
}

}  // namespace olvex::tasks::net
