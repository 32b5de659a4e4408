#pragma once
// HttpRangeSource: the range source over a remote archive behind a list of candidate URLs,
// read with HTTP range requests on the plain shared client (its own time-outs, User-Agent and
// proxy). Every answer is checked strictly: status 206, a Content-Range that names exactly
// the bytes asked for, a body of exactly that length (read with that cap, never more) and a
// total length that never changes once learnt.
//
// The first tail probes the length with a one-byte request; the URL that answers properly is
// pinned, and every later call goes to it alone. Within one call the candidates are tried
// once each, in order, with no pause and no retry. Calls may run at once: the lock guards only
// the small state and is never held across a request.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tasks/download/content_range.hpp"
#include "tasks/download/range_source.hpp"
#include "tasks/net/client.hpp"
#include "utils/url/url.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::download {

struct RangeState {
  std::optional<std::uint64_t> total;
  std::optional<utils::url::Url> pinned;
};

class HttpRangeSource final : public RangeSource {
 public:
  // The information lines of failed candidates go to `logger`, the process-wide one when null.
  HttpRangeSource(std::vector<utils::url::Url> urls, net::HttpClient client, utils::logging::Logger* logger = nullptr)
      : urls_(std::move(urls)), client_(std::move(client)), logger_(logger) {}

  boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t n) const override;
  boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t offset, std::uint64_t length) const override;

  // The URLs one call tries: the pinned one alone, else all of them in order.
  std::vector<utils::url::Url> range_candidates() const;
  // Records the total an answer reported and pins its URL; a total that differs from the one
  // recorded fails and changes nothing.
  RangeResult<void> record_range_state(const utils::url::Url& url, std::uint64_t total) const;
  RangeState state() const;

 private:
  struct Answer {
    std::string body;
    std::uint64_t total = 0;
  };
  boost::asio::awaitable<RangeResult<Answer>> ranged_request(const utils::url::Url& url, std::uint64_t first,
                                                             std::uint64_t last) const;
  utils::logging::Logger& log() const;
  boost::asio::awaitable<RangeResult<TailBytes>> tail_from(const utils::url::Url& url, std::uint64_t n) const;

  std::vector<utils::url::Url> urls_;
  net::HttpClient client_;
  utils::logging::Logger* logger_;
  mutable std::mutex mutex_;
  mutable RangeState state_;
};

}  // namespace olvex::tasks::download
