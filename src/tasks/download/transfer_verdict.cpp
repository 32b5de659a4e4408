/*
 * Turns an HTTP answer into a decision for the download attempt: go on to the body, retry, or move
 * to the next source. fetch_body judges the status first and reads the range start only for a
 * resumed 206, failing the attempt when it differs from the offset asked for. A range start that
 * cannot be read is none, which equals no offset, so it fails the resume too.
 */
#include "tasks/download/transfer_verdict.hpp"

#include <limits>
#include <string>

#include "tasks/net/http_error.hpp"
#include "utils/blank_text.hpp"
#include "utils/logging/format.hpp"

namespace olvex::tasks::download {
namespace {

std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range is one larger.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Checked before the multiplication, because signed overflow is undefined. The division rounds
    // toward zero: at value -922337203685477580, digit 8 passes and lands exactly on kMin, while
    // digit 9 makes the limit -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // kMin has no positive counterpart, so 9223372036854775808 without a minus sign ends here.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

std::optional<DownloadAttemptError> judge_status(std::uint16_t status, std::string_view server_reason,
                                                 const utils::url::Url& answered, const utils::url::Url& source,
                                                 std::int64_t start) {
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status < 400 || status > 599) {
    return DownloadAttemptError{utils::logging::format("unexpected HTTP status {} for url ({})",
                                                       net::status_with_reason(status),
                                                       source.without_credentials().text()),
                                false, RetryAction::NextSource};
  }
  DownloadAttemptError error{net::HttpError::status_error(status, server_reason, answered.text()).to_string(), false,
                             RetryAction::NextSource};
  switch (status) {
    case 403:
    case 408:
    case 425:
    case 429:
      error.action = RetryAction::Retry;
      break;
    case 404:
    case 410:
      error.action = utils::url::same_host_and_port(answered, source) ? RetryAction::NextSource : RetryAction::Retry;
      break;
    case 416:
      // From byte zero there is no progress to drop, so the NextSource set above stands.
      if (start >= 1) {
        error.action = RetryAction::Retry;
        error.reset_progress = true;
      }
      break;
    default:
      if (status >= 500) error.action = RetryAction::Retry;
      break;
  }
  return error;
}

std::optional<std::int64_t> content_range_start(const net::Headers& headers) {
  const auto value = headers.get("Content-Range");
  if (!value || !net::is_visible_ascii(*value)) return std::nullopt;
  constexpr std::string_view kPrefix = "bytes ";
  if (!value->starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = value->substr(kPrefix.size());
  rest = rest.substr(0, rest.find('-'));
  return parse_signed(utils::trim(rest));
}

}  // namespace olvex::tasks::download
