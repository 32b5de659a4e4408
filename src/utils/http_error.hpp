#pragma once
// HttpError: a failure of the shared HTTP clients, with the texts that pages and logs show:
// "error sending request", "HTTP status client error (404 Not Found)" and the like, followed by
// " for url (...)" when the failing request had one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::utils {

enum class HttpErrorKind : std::uint8_t {
  Builder,   // "builder error"
  Request,   // "error sending request"
  Redirect,  // "error following redirect"
  Body,      // "request or response body error"
  Decode,    // "error decoding response body"
  Upgrade,   // "error upgrading connection"
  Status,    // a rejected status: "HTTP status client error (...)" / "HTTP status server error (...)"
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  // Status only: the status number and the server's reason phrase when it differs from the
  // standard one for that number (empty otherwise).
  std::uint16_t status = 0;
  std::string reason;
  std::optional<std::string> url;

  static HttpError of_kind(HttpErrorKind kind, std::optional<std::string> url = std::nullopt);
  // `server_reason` is the phrase of the status line as received; an empty one (HTTP/2 has
  // none) or the standard one is not kept.
  static HttpError rejected_status(std::uint16_t status, std::string_view server_reason,
                                   std::optional<std::string> url = std::nullopt);

  std::string to_string() const;

  friend bool operator==(const HttpError&, const HttpError&) = default;
};

inline std::string olvex_message(const HttpError& error) { return error.to_string(); }

// The standard reason phrase of a status number ("Not Found"); empty for an unassigned number.
std::string_view standard_reason_phrase(std::uint16_t status) noexcept;

}  // namespace olvex::utils
