#pragma once
// The failure of an HTTP exchange: the launcher's HTTP error (a kind such as "error sending
// request" or a rejected status, and the URL concerned, credentials removed) together with the
// immediate cause that the transport gave, which the download engine reports after it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/http_error.hpp"

namespace olvex::tasks::net {

// In the order of the launcher's own HTTP error kinds, so the two convert one to one.
enum class HttpErrorKind {
  Builder,   // the request or client cannot be made as asked
  Request,   // sending the request or waiting for the response head failed
  Redirect,  // a redirect could not be followed
  Body,      // reading the response body failed
  Decode,    // the body could not be decoded (content encoding, JSON)
  Upgrade,   // a protocol upgrade failed
  Status,    // the server answered with an error status
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  std::optional<std::string> url;  // always without user name and password
  std::uint16_t status = 0;        // Status only
  std::string reason;              // Status only: the server's own phrase, may be empty
  std::string cause;               // the immediate cause, empty when there is none
  bool timed_out = false;
  // No byte of the request can have reached the server: it was refused before it was made, or
  // the exchange ended before any of it was written to a connection (the name lookup, the
  // connection or the TLS handshake failed, or their time ran out). Unset whenever that is not
  // known, so a caller that must not send a change twice can trust a set one.
  bool unsent = false;

  static HttpError make(HttpErrorKind kind, std::optional<std::string_view> url, std::string cause);
  static HttpError status_error(std::uint16_t status, std::string_view reason, std::string_view url);
  // A request (or its body) that ran out of time: the driver's own text, `timed_out` set.
  static HttpError timed_out_error(std::optional<std::string_view> url, HttpErrorKind kind = HttpErrorKind::Request);

  // The launcher's HTTP error of the same kind, status and URL.
  utils::HttpError base() const;
  // The kind's text and " for url (...)" when a URL is known; the cause is not part of it.
  std::string to_string() const;
};

// The text the download engine reports for a client error: the error's text, then ": " and its
// immediate cause when it has one.
std::string describe_http_error(const HttpError& error);

inline std::string olvex_message(const HttpError& error) { return error.to_string(); }

// The standard reason phrase of a status code; empty when the code has none.
std::string_view standard_reason(std::uint16_t status) noexcept;
// "404 Not Found", or "599 <unknown status code>" for a code without a standard phrase.
std::string status_with_reason(std::uint16_t status);

}  // namespace olvex::tasks::net
