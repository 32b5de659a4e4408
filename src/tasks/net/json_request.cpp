/*
 * Runs GETs one after another over a list of URLs until the caller's reader accepts a body,
 * keeping only the newest error text. attempt() takes one request from sending to decoding and
 * flattens a failure to text; fetch_json_body_with_fallback() picks the URL, logs, pauses and
 * decides when to stop. The reader runs inside the attempt, so a body that does not decode leads
 * to the next source just as a failed connection does.
 */
#include "tasks/net/json_request.hpp"

#include <algorithm>
#include <chrono>

#include "runtime/clock.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::net {
namespace {

constexpr std::string_view kLogTarget = "app_lib::utils::web";

// One GET and its judgement; the error is the client's own text.
boost::asio::awaitable<utils::Result<void, std::string>> attempt(const HttpClient& client, const utils::url::Url& url,
                                                                  const JsonBodyReader& read, std::size_t body_limit) {
  Request request = Request::get(url);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(response.error().to_string());
  // Checked before the body is read, so an error page does not reach the reader.
  if (auto status = response->error_for_status(); !status) co_return utils::fail(status.error().to_string());
  auto body = co_await response->read_all(body_limit);
  if (!body) co_return utils::fail(body.error().to_string());
  if (auto decoded = read(*body); !decoded) {
    co_return utils::fail(HttpError::make(HttpErrorKind::Decode, response->url().text(), decoded.error().to_string())
                              .to_string());
  }
  co_return utils::ok;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, std::string>> fetch_json_body_with_fallback(
    HttpClient client, std::vector<utils::url::Url> candidates, std::uint64_t attempt_limit, JsonBodyReader read,
    JsonFetchOptions options) {
  // Must come first: the index in the loop is taken modulo the number of candidates.
  if (candidates.empty()) co_return utils::fail(std::string(kNoDownloadSource));
  runtime::Sleeper& sleeper = options.sleeper != nullptr ? *options.sleeper : runtime::real_sleeper();
  utils::logging::Logger& logger =
      options.logger != nullptr ? *options.logger : utils::logging::Logger::global();
  // A limit of 0 still gives one attempt; otherwise the loop would be skipped and the error text
  // would be empty.
  const std::uint64_t limit = std::max<std::uint64_t>(attempt_limit, 1);

  std::string last_error;
  for (std::uint64_t i = 0; i < limit; ++i) {
    // With 2 candidates and a limit of 5 the indexes are 0, 1, 0, 1, 0.
    const utils::url::Url& url = candidates[i % candidates.size()];
    auto outcome = co_await attempt(client, url, read, options.body_limit);
    if (outcome) co_return utils::ok;
    last_error = std::move(outcome).error();
    if (i + 1 == limit) break;
    OLVEX_LOG_WITH(logger, utils::logging::Level::Warn, kLogTarget,
                   "JSON request failed (attempt {}/{} from {}); retrying with another source", i + 1, limit,
                   url.without_credentials().text());
    // With a limit of 10 the nine pauses are 1, 2, 3, 4 and then five times 5 seconds, 35 in all.
    co_await sleeper.sleep(std::chrono::seconds(std::min<std::uint64_t>(i + 1, 5)));
  }
  co_return utils::fail(std::move(last_error));
}

}  // namespace olvex::tasks::net
