/*
 * Sends the request for a download and hands back the response. A source off the mirror takes one
 * request through the plain client. A mirror source is walked redirect by redirect in a loop,
 * which rebuilds the request for each hop, takes a permit from a process-wide semaphore before
 * contacting the mirror and gives it back once the chain leads elsewhere. When the mirror answers
 * with something other than a redirect, the permit travels out with the response. Client failures
 * become attempt errors that say whether to retry.
 */
#include "tasks/download/download_request.hpp"

#include <chrono>
#include <cstdio>

#include "tasks/net/headers.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/mcim.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::download {
namespace {

using utils::url::Url;

runtime::TimePoint now() { return runtime::real_clock().now(); }

// A request that could not be built would fail the same way again, so it aborts; other client
// errors may pass and are retried.
DownloadAttemptError client_failure(const net::HttpError& error) {
  const RetryAction action = error.kind == net::HttpErrorKind::Builder ? RetryAction::Abort : RetryAction::Retry;
  return DownloadAttemptError{net::describe_http_error(error), false, action};
}

// Whole units and a fraction with its trailing zeros cut: 1500ms is "1.5s".
std::string with_fraction(std::uint64_t whole, std::uint64_t fraction, int digits, const char* unit) {
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    char buffer[16];
    // The zero padding keeps the fraction's place value: 1,050,000 ns has the fraction 50000,
    // padded to "050000" and cut to "05", giving "1.05ms". Unpadded it would read "1.5ms".
    std::snprintf(buffer, sizeof buffer, "%0*llu", digits, static_cast<unsigned long long>(fraction));
    std::string decimals(buffer);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    text += '.';
    text += decimals;
  }
  return text + unit;
}

}  // namespace

const std::shared_ptr<runtime::Semaphore>& mirror_download_slots() {
  // Never destroyed: a transfer still holding a permit at exit must not outlive its semaphore.
  static const auto* const slots = new std::shared_ptr<runtime::Semaphore>(
      runtime::Semaphore::create(kMirrorDownloadSlots).value());
  return *slots;
}

std::string format_elapsed(runtime::Duration elapsed) {
  // A negative duration counts as zero; cast to unsigned as it is, it would become a huge one.
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "µs");
  return std::to_string(ns) + "ns";
}

net::Request build_download_request(const Url& url, std::int64_t start, const net::DownloadParam& param,
                                    const std::optional<Url>& previous, bool cross_host,
                                    const std::optional<std::string>& if_range) {
  net::Request request = net::Request::get(url);
  // A file takes as long as its size needs; the client's read limit ends one that stalls.
  request.total_timeout(std::chrono::milliseconds::zero());
  // If-Range has a meaning only beside a Range: the server then sends the rest if its version
  // still matches and the whole file otherwise, so bytes of two versions are not joined.
  const bool validated = start > 0 && if_range.has_value();
  if (start > 0) request.range_from(static_cast<std::uint64_t>(start));
  if (validated) request.header("If-Range", *if_range);
  if (param.custom_headers) {
    for (const auto& [name, value] : *param.custom_headers) {
      if (cross_host && net::is_sensitive_header(name)) continue;
      // The validator set above wins over a caller's own If-Range, which passes only when none was
      // set.
      if (validated && net::equals_ignore_case(name, "If-Range")) continue;
      // A malformed custom header is left out, so it cannot spoil the whole request.
      if (!net::is_valid_header_name(name) || !net::is_valid_header_value(value)) continue;
      request.header(name, value);
    }
  }
  if (previous) {
    // A header value the request refuses marks it invalid, so sending fails as a request that
    // cannot be made; a serialised URL always passes.
    if (auto referer = net::redirect_referer(*previous, url)) request.header("Referer", *referer);
  }
  return request;
}

boost::asio::awaitable<AttemptResult<net::Response>> send_download_request(net::HttpClient client,
                                                                           net::Request request) {
  auto sent = co_await client.send(std::move(request));
  if (!sent) co_return utils::fail(client_failure(sent.error()));
  co_return std::move(sent).value();
}

// Not a coroutine itself: it moves the parameters into shared ownership and returns the other
// overload's awaitable.
boost::asio::awaitable<AttemptResult<DownloadResponse>> follow_download_hops(DownloadClients clients, Url source,
                                                                             std::int64_t start,
                                                                             net::DownloadParam param,
                                                                             std::optional<std::string> if_range) {
  return follow_download_hops(std::move(clients), std::move(source), start,
                              std::make_shared<const net::DownloadParam>(std::move(param)), std::move(if_range));
}

boost::asio::awaitable<AttemptResult<DownloadResponse>> follow_download_hops(
    DownloadClients clients, Url source, std::int64_t start, std::shared_ptr<const net::DownloadParam> shared_param,
    std::optional<std::string> if_range) {
  // The reference stays valid across every suspension because the coroutine's frame holds its own
  // share of the parameters.
  const net::DownloadParam& param = *shared_param;
  if (!net::is_mcim_url(source)) {
    net::Request request = build_download_request(source, start, param, std::nullopt, false, if_range);
    auto sent = co_await send_download_request(clients.plain, std::move(request));
    if (!sent) co_return utils::fail(std::move(sent).error());
    co_return DownloadResponse{std::move(sent).value(), std::nullopt};
  }

  Url current = source;
  std::optional<Url> previous;
  unsigned hops = 0;
  bool cross_host = false;
  std::optional<HeldMirrorSlot> slot;
  for (;;) {
    const bool on_mirror = net::is_mcim_url(current);
    // One permit covers consecutive mirror hops. Acquiring again while holding one could leave
    // transfers waiting on each other once the slots run out.
    if (on_mirror && !slot) {
      // Waits in line with no limit of its own: every holder's requests have their time-outs,
      // and the permit comes back however a holder ends.
      auto permit = co_await mirror_download_slots()->acquire();
      if (!permit) co_return utils::fail(DownloadAttemptError{olvex_message(permit.error()), false, RetryAction::Retry});
      slot = HeldMirrorSlot{std::move(permit).value(), now()};
    } else if (!on_mirror && slot) {
      const runtime::Duration held = now() - slot->taken;
      // Given back before the next request goes out, so a long body from another host does not
      // keep a slot from waiting transfers. The held time is read first, since the reset discards
      // it.
      slot.reset();
      OLVEX_LOG_DEBUG(kDownloadLogTarget, "Released the mirror download slot after {}; continuing at {}",
                      format_elapsed(held), current.without_credentials().text());
    }
    // Once set, this stays set: on a chain A, B, B the last hop matches its predecessor's host,
    // yet the caller's sensitive headers must still be withheld.
    if (previous && !utils::url::same_host_and_port(*previous, current)) cross_host = true;

    const runtime::TimePoint hop_start = now();
    net::Request request = build_download_request(current, start, param, previous, cross_host, if_range);
    auto sent = co_await send_download_request(clients.no_redirect, std::move(request));
    if (!sent) co_return utils::fail(std::move(sent).error());  // the slot goes with the frame
    net::Response response = std::move(sent).value();
    OLVEX_LOG_DEBUG(kDownloadLogTarget, "Hop {} {} answered {} in {}", hops, current.without_credentials().text(),
                    net::status_with_reason(response.status()), format_elapsed(now() - hop_start));

    // No target means this response is the final one, whatever its status; judging that is left to
    // the caller.
    std::optional<Url> next = net::redirect_target(response.status(), response.headers(), current);
    if (!next) {
      if (slot) {
        OLVEX_LOG_DEBUG(kDownloadLogTarget, "Mirror {} serves the body itself; keeping the download slot",
                        current.without_credentials().text());
      }
      co_return DownloadResponse{std::move(response), std::move(slot)};
    }
    // Counts redirects already followed, so a limit of 2 would allow three requests and fail on
    // the third redirect.
    if (hops == kMaxMirrorRedirects) {
      co_return utils::fail(DownloadAttemptError{"too many redirects for url (" + source.without_credentials().text() + ")", false,
                                                 RetryAction::Retry});
    }
    ++hops;
    previous = std::move(current);
    current = std::move(*next);
    // The redirect's body is never read: dropping the response ends its transfer.
  }
}

}  // namespace olvex::tasks::download
