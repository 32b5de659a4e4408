/*
 * Builds HttpError values and renders them as one line of text. A rejected status keeps the
 * server's phrase only when it says something the standard table does not, and to_string falls
 * back to that same table when no phrase was kept. The two therefore have to agree: a phrase
 * dropped on the way in is the one looked up again on the way out. Escaping happens at rendering,
 * so the stored reason stays as received.
 */
#include "utils/http_error.hpp"

#include <cstdio>

namespace olvex::utils {
namespace {

// A phrase from the network is shown with quotes, backslashes and every byte outside
// printable ASCII escaped, so it cannot forge lines or bring control bytes into a log.
void append_escaped_phrase(std::string& out, std::string_view phrase) {
  for (const char ch : phrase) {
    // Where char is signed, a byte such as 0xE9 would be negative and print as ffffffe9; the cast
    // keeps it at two digits.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      // Inside the switch, continue moves on to the next byte of the phrase, while break falls
      // through to the general test below.
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\\': out.append("\\\\"); continue;
      case '"': out.append("\\\""); continue;
      case '\0': out.append("\\0"); continue;
      default: break;
    }
    // Space to tilde pass unchanged. DEL (0x7F) and the bytes of multi-byte UTF-8 do not: "é"
    // comes out as \xc3\xa9.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(ch);
    } else {
      // Four characters and the terminating NUL are needed, so eight bytes leave room.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out.append(buffer);
    }
  }
}

}  // namespace

// The views point at string literals and stay valid for the life of the program. The spelling
// matters beyond display, because rejected_status compares a server's phrase with it.
std::string_view standard_reason_phrase(std::uint16_t status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // An empty view marks a number without a phrase; to_string tests for it.
    default: return {};
  }
}

// Leaves status at 0 and reason empty, as these belong to the Status kind, which rejected_status
// builds.
HttpError HttpError::of_kind(HttpErrorKind kind, std::optional<std::string> url) {
  HttpError error;
  error.kind = kind;
  error.url = std::move(url);
  return error;
}

HttpError HttpError::rejected_status(std::uint16_t status, std::string_view server_reason,
                                     std::optional<std::string> url) {
  HttpError error;
  error.kind = HttpErrorKind::Status;
  error.status = status;
  // The comparison is exact, including case: for 404, "Not Found" is dropped but "not found" is
  // kept. For a number without a standard phrase, any non-empty text is kept.
  if (!server_reason.empty() && server_reason != standard_reason_phrase(status)) {
    error.reason = std::string(server_reason);
  }
  error.url = std::move(url);
  return error;
}

std::string HttpError::to_string() const {
  std::string out;
  switch (kind) {
    case HttpErrorKind::Builder: out = "builder error"; break;
    case HttpErrorKind::Request: out = "error sending request"; break;
    case HttpErrorKind::Redirect: out = "error following redirect"; break;
    case HttpErrorKind::Body: out = "request or response body error"; break;
    case HttpErrorKind::Decode: out = "error decoding response body"; break;
    case HttpErrorKind::Upgrade: out = "error upgrading connection"; break;
    case HttpErrorKind::Status: {
      // 404 without a kept phrase gives "HTTP status client error (404 Not Found)", and 503 takes
      // the server wording.
      out = status >= 400 && status <= 499 ? "HTTP status client error (" : "HTTP status server error (";
      out.append(std::to_string(status));
      out.push_back(' ');
      // The server's own phrase comes first, then the standard one, then a fixed text, so the
      // number is always followed by some words: 599 with no phrase ends in "(599 <unknown status
      // code>)".
      if (!reason.empty()) {
        append_escaped_phrase(out, reason);
      } else if (const auto standard = standard_reason_phrase(status); !standard.empty()) {
        out.append(standard);
      } else {
        out.append("<unknown status code>");
      }
      out.push_back(')');
      break;
    }
  }
  // Applies to every kind. Presence decides, not content: an empty text that is set still prints "
  // for url ()".
  if (url) {
    out.append(" for url (");
    out.append(*url);
    out.push_back(')');
  }
  return out;
}

}  // namespace olvex::utils
