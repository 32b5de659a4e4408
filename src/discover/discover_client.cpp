/*
 * Sends HTTP requests and repeats the ones that fail in a passing way. A GET first has its query
 * joined to the URL and the URL parsed, then enters the same loop as any other request. In that
 * loop is_transient decides whether to repeat, the elapsed time decides whether another wait may
 * start, and retry_wait sets its length. Clock, sleeper, jitter and logger come from
 * RetryTimekeeping, so the loop can run on replaced time.
 */
#include "discover/discover_client.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "utils/logging/logger.hpp"
#include "utils/url/url_error.hpp"

namespace olvex::discover {
namespace {

using tasks::net::HttpError;
using tasks::net::HttpErrorKind;
using tasks::net::HttpResult;
using tasks::net::Response;

// Each thread seeds its own generator on first use, so concurrent requests share no generator
// state and need no lock.
double thread_jitter() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Seconds with three decimals, so 1.5 s reads "1.500s". The longest wait, "1800.000s", fits the
// buffer easily.
std::string wait_text(runtime::Duration wait) {
  const double seconds = std::chrono::duration<double>(wait).count();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3fs", seconds);
  return buffer;
}

}  // namespace

bool is_transient(const HttpResult<Response>& outcome) noexcept {
  if (outcome) {
    const std::uint16_t status = outcome->status();
    return status == 403 || status == 408 || status == 429 || (status >= 500 && status <= 599);
  }
  // Transport failures: the request could not be completed or its answer did not come whole.
  const HttpError& error = outcome.error();
  // A builder error is not among these unless it timed out, since the same bad request would fail
  // again.
  return error.kind == HttpErrorKind::Request || error.kind == HttpErrorKind::Body || error.timed_out;
}

// With retries 3 and factor 0.5 the interval is 8 s and the wait 4 s. With retries 11 the interval
// would be 2048 s and is cut to 1800 s. The test against 64 also keeps the conversion to int in
// range.
runtime::Duration retry_wait(std::uint32_t retries, double factor) noexcept {
  using namespace std::chrono;
  const double largest = duration<double>(kRetryLargestInterval).count();
  // 2^n saturates long before it matters: past 2^11 s every interval is the cap.
  const double interval = retries >= 64 ? largest : std::min(std::ldexp(1.0, static_cast<int>(retries)), largest);
  const double wait = std::min(interval * std::clamp(factor, 0.0, 1.0), largest);
  return duration_cast<runtime::Duration>(duration<double>(wait));
}

// For "p?x=1#f" and the pair y, 2 the result is "p?x=1&y=2#f". Keys and values are written as
// given, so a caller must pass them already escaped where that is needed.
std::string with_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& query) {
  if (query.empty()) return std::string(url);
  const std::size_t hash = url.find('#');
  std::string head(url.substr(0, hash));
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
  const std::size_t mark = head.find('?');
  // A zero character stands for no separator, used when the text already ends in its "?" or in
  // "&". After the first pair it becomes "&" in every case.
  char separator = mark == std::string::npos ? '?' : (mark + 1 == head.size() || head.back() == '&' ? '\0' : '&');
  for (const auto& [key, value] : query) {
    if (separator != '\0') head.push_back(separator);
    head += key;
    head.push_back('=');
    head += value;
    separator = '&';
  }
  return head + std::string(fragment);
}

DiscoverClient::DiscoverClient(tasks::net::HttpClient client, RetryTimekeeping time)
    : client_(std::move(client)), time_(std::move(time)) {}

DiscoverClient build_discover_client(tasks::net::HttpClient client) { return DiscoverClient(std::move(client)); }

boost::asio::awaitable<HttpResult<Response>> DiscoverClient::send(tasks::net::Request request) const {
  const runtime::TimePoint start = time_.clock->now();
  std::uint32_t retries = 0;
  while (true) {
    // The request is passed as an lvalue and kept, because a later round sends it again.
    auto outcome = co_await client_.send(request);
    if (!is_transient(outcome)) co_return outcome;
    // Tested before the wait and not after it, so a wait begun shortly before the hour is up still
    // runs in full and is followed by one more attempt.
    if (time_.clock->now() - start >= kRetryTotalTime) co_return outcome;
    const double factor = time_.jitter ? time_.jitter() : thread_jitter();
    const runtime::Duration wait = retry_wait(retries, factor);
    auto& logger = time_.logger != nullptr ? *time_.logger : utils::logging::Logger::global();
    OLVEX_LOG_WITH(logger, utils::logging::Level::Warn, kRetryLogTarget,
                   "Retry attempt #{}. Sleeping {} before the next attempt", retries, wait_text(wait));
    {
      // The answer being retried is given up before the wait, so its transfer ends now.
      auto dropped = std::move(outcome);
    }
    co_await time_.sleeper->sleep(wait);
    // Stops at the largest value. Wrapping to 0 would start the back-off again at 1 s.
    if (retries != UINT32_MAX) ++retries;
  }
}

boost::asio::awaitable<HttpResult<Response>> DiscoverClient::get(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& query) const {
  // The parameters refer to the caller's objects, so the awaitable has to be awaited while those
  // still live, as in a co_await of the call itself.
  const std::string text = with_query(url, query);
  auto parsed = utils::url::Url::parse(text);
  if (!parsed) {
    // The URL goes into the error with its credentials redacted, since error texts are shown to
    // callers.
    co_return utils::fail(HttpError::make(HttpErrorKind::Builder, utils::url::redact_credentials(text),
                                          std::string(utils::url::error_text(parsed.error()))));
  }
  co_return co_await send(tasks::net::Request::get(std::move(parsed).value()));
}

}  // namespace olvex::discover
