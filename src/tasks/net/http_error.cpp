/*
 * Builds HTTP errors through one factory and turns them into text by way of the launcher's own
 * error type. make() is the base: status_error() and timed_out_error() call it and then set the
 * fields it leaves at their defaults. For text, describe_http_error() goes through to_string() to
 * base(), then appends the cause, which base() does not carry over.
 */
#include "tasks/net/http_error.hpp"

#include "utils/url/url.hpp"

namespace olvex::tasks::net {

// base() casts the kind by its number, so both enums must keep the same order; a shift of one of
// these three stops the build.
static_assert(static_cast<int>(HttpErrorKind::Builder) == static_cast<int>(utils::HttpErrorKind::Builder));
static_assert(static_cast<int>(HttpErrorKind::Upgrade) == static_cast<int>(utils::HttpErrorKind::Upgrade));
static_assert(static_cast<int>(HttpErrorKind::Status) == static_cast<int>(utils::HttpErrorKind::Status));

HttpError HttpError::make(HttpErrorKind kind, std::optional<std::string_view> url, std::string cause) {
  HttpError error;
  error.kind = kind;
  // Redacted before it is stored, so callers can pass the URL as they have it.
  if (url) error.url = utils::url::redact_credentials(*url);
  error.cause = std::move(cause);
  return error;
}

HttpError HttpError::status_error(std::uint16_t status, std::string_view reason, std::string_view url) {
  HttpError error = make(HttpErrorKind::Status, url, {});
  error.status = status;
  error.reason = std::string(reason);
  return error;
}

HttpError HttpError::timed_out_error(std::optional<std::string_view> url, HttpErrorKind kind) {
  HttpError error = make(kind, url, "operation timed out");
  error.timed_out = true;
  return error;
}

utils::HttpError HttpError::base() const {
  // A rejected status also needs its number and phrase, which of_kind() is not given.
  if (kind == HttpErrorKind::Status) return utils::HttpError::rejected_status(status, reason, url);
  return utils::HttpError::of_kind(static_cast<utils::HttpErrorKind>(kind), url);
}

std::string HttpError::to_string() const { return base().to_string(); }

std::string describe_http_error(const HttpError& error) {
  std::string text = error.to_string();
  if (!error.cause.empty()) text += ": " + error.cause;
  return text;
}

std::string_view standard_reason(std::uint16_t status) noexcept { return utils::standard_reason_phrase(status); }

std::string status_with_reason(std::uint16_t status) {
  std::string_view reason = standard_reason(status);
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

}  // namespace olvex::tasks::net
