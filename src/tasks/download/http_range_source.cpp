/*
 * Turns tail and range reads into HTTP range requests and walks the candidate URLs until one gives
 * an answer that passes the checks. Both reads go through ranged_request, which sends, checks and
 * collects the body; a tail first needs the total length, from the shared state or from a probe. A
 * successful answer writes that state, so its total and URL steer later calls. Failures travel as
 * text: each failed candidate is logged, and the caller gets the last one.
 */
#include "tasks/download/http_range_source.hpp"

#include <limits>

#include "tasks/net/http_error.hpp"
#include "utils/logging/format.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::download {

using utils::logging::format;
using utils::url::Url;

utils::logging::Logger& HttpRangeSource::log() const {
  return logger_ != nullptr ? *logger_ : utils::logging::Logger::global();
}

// Returns a copy, so the loops in tail and range can walk it across suspensions without the lock,
// whatever other calls pin meanwhile.
std::vector<Url> HttpRangeSource::range_candidates() const {
  std::lock_guard lock(mutex_);
  if (state_.pinned) return {*state_.pinned};
  return urls_;
}

// When calls overlap, the first to finish fixes the total. A later answer with the same total
// moves the pin to its own URL; one with another total fails, so bytes of two different archives
// are not mixed.
RangeResult<void> HttpRangeSource::record_range_state(const Url& url, std::uint64_t total) const {
  std::lock_guard lock(mutex_);
  if (state_.total && *state_.total != total) {
    return utils::fail(format("{} reports {} bytes in total, expected {}", url.text(), total, *state_.total));
  }
  state_.total = total;
  state_.pinned = url;
  return utils::ok;
}

RangeState HttpRangeSource::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Both ends are inclusive, as in the HTTP header: first 0 and last 0 ask for one byte.
boost::asio::awaitable<RangeResult<HttpRangeSource::Answer>> HttpRangeSource::ranged_request(const Url& url,
                                                                                             std::uint64_t first,
                                                                                             std::uint64_t last) const {
  net::Request request = net::Request::get(url);
  request.range(first, last);
  // A range of an archive is as large as the entry asked for; the read limit ends a stall.
  request.total_timeout(std::chrono::milliseconds::zero());
  auto sent = co_await client_.send(std::move(request));
  if (!sent) co_return utils::fail(format("{}: {}", url.text(), net::describe_http_error(sent.error())));
  net::Response response = std::move(sent).value();
  // A server that ignores Range answers 200 with the whole file, whose first bytes would otherwise
  // pass for the bytes asked for.
  if (response.status() != 206) {
    co_return utils::fail(
        format("{} answered {} to a Range request", url.text(), net::status_with_reason(response.status())));
  }
  const auto header = response.headers().get("Content-Range");
  const auto range = header ? parse_content_range(*header) : std::nullopt;
  if (!range) co_return utils::fail(format("{} sent no usable Content-Range", url.text()));
  // A server may shorten a range that runs past the end: asked for 900-1099 of 1000 bytes it can
  // answer 900-999, which fails here instead of giving a short result.
  if (range->start != first || range->end != last || range->start > range->end || range->end >= range->total) {
    co_return utils::fail(format("{} answered with bytes {}-{}/{}, not the range asked for", url.text(), range->start,
                                 range->end, range->total));
  }
  // The range is checked against what was asked, so this is the caller's own length: the body
  // is read up to it and no further.
  const std::uint64_t expected = range->end - range->start + 1;
  // A wrong declared length fails before any of the body is read. Without a declared length, the
  // counting below decides.
  if (auto declared = response.content_length(); declared && *declared != expected) {
    response.cancel();
    co_return utils::fail(format("{} sent {} bytes for {}-{}", url.text(), *declared, range->start, range->end));
  }
  std::string body;
  for (;;) {
    auto chunk = co_await response.next_chunk();
    if (!chunk) co_return utils::fail(format("{}: {}", url.text(), net::describe_http_error(chunk.error())));
    if (!*chunk) break;
    // The body never grows past `expected`, so the subtraction cannot wrap. With 100 expected and
    // 60 held, a chunk of 50 exceeds the remaining 40 and ends the read before it is appended.
    if ((*chunk)->size() > expected - body.size()) {
      response.cancel();
      co_return utils::fail(
          format("{} sent {} bytes for {}-{}", url.text(), body.size() + (*chunk)->size(), range->start, range->end));
    }
    // The first chunk is moved rather than copied, which makes a one-chunk answer cheap; the
    // reserve then spares later chunks repeated reallocation.
    if (body.empty()) {
      body = std::move(**chunk);
      if (body.capacity() < expected) body.reserve(static_cast<std::size_t>(expected));
    } else {
      body += **chunk;
    }
  }
  // Too many bytes were refused in the loop, so this catches a body that ended early.
  if (body.size() != expected) {
    co_return utils::fail(format("{} sent {} bytes for {}-{}", url.text(), body.size(), range->start, range->end));
  }
  // Recorded only after the whole body has passed, so a candidate that fails midway is neither
  // pinned nor allowed to set the total.
  auto recorded = record_range_state(url, range->total);
  if (!recorded) co_return utils::fail(std::move(recorded).error());
  co_return Answer{std::move(body), range->total};
}

boost::asio::awaitable<RangeResult<TailBytes>> HttpRangeSource::tail_from(const Url& url, std::uint64_t n) const {
  std::optional<std::uint64_t> known;
  {
    std::lock_guard lock(mutex_);
    known = state_.total;
  }
  std::uint64_t total = 0;
  if (known) {
    total = *known;
  } else {
    // Byte 0 alone is enough, because its Content-Range carries the total. A successful probe also
    // records that total and pins the URL.
    auto probe = co_await ranged_request(url, 0, 0);
    if (!probe) co_return utils::fail(std::move(probe).error());
    total = probe->total;
  }
  if (total == 0) co_return utils::fail(format("{} is empty", url.text()));
  // A tail longer than the archive becomes the whole archive: with 1000 bytes in total, n = 100
  // reads 900-999 and n = 4096 reads 0-999.
  const std::uint64_t k = std::min(n, total);
  auto answer = co_await ranged_request(url, total - k, total - 1);
  if (!answer) co_return utils::fail(std::move(answer).error());
  if (answer->total != total) {
    co_return utils::fail(format("{} reports {} bytes in total, expected {}", url.text(), answer->total, total));
  }
  co_return TailBytes{std::move(answer->body), total};
}

boost::asio::awaitable<RangeResult<TailBytes>> HttpRangeSource::tail(std::uint64_t n) const {
  // Zero bytes cannot be written as an inclusive range: the first byte would be `total`, one past
  // the last.
  if (n == 0) co_return utils::fail(std::string("empty tail"));
  std::string last_error = "no source";
  // The list is fixed for this call. If a URL's probe pins it and its tail then fails, the
  // remaining candidates still get their turn.
  const std::vector<Url> candidates = range_candidates();
  for (const Url& url : candidates) {
    auto got = co_await tail_from(url, n);
    if (got) co_return std::move(got).value();
    last_error = std::move(got).error();
    OLVEX_LOG_WITH(log(), utils::logging::Level::Info, kRangeZipLogTarget, "range tail failed: {}", last_error);
  }
  co_return utils::fail(std::move(last_error));
}

boost::asio::awaitable<RangeResult<std::string>> HttpRangeSource::range(std::uint64_t offset,
                                                                        std::uint64_t length) const {
  if (length == 0) co_return std::string();
  // Checks that the last byte's offset fits, without overflowing itself; length is at least 1
  // here. At the highest 64-bit offset, length 1 passes and length 2 fails.
  if (offset > std::numeric_limits<std::uint64_t>::max() - (length - 1)) {
    co_return utils::fail(format("range {}+{} does not fit in 64 bits", offset, length));
  }
  const std::uint64_t last = offset + length - 1;
  std::string last_error = "no source";
  const std::vector<Url> candidates = range_candidates();
  for (const Url& url : candidates) {
    auto got = co_await ranged_request(url, offset, last);
    if (got) co_return std::move(got->body);
    last_error = std::move(got).error();
    OLVEX_LOG_WITH(log(), utils::logging::Level::Info, kRangeZipLogTarget, "range read failed: {}", last_error);
  }
  co_return utils::fail(std::move(last_error));
}

}  // namespace olvex::tasks::download
