/*
 * Pins the exact wording of HTTP errors. An error is built either from a kind or from a refused
 * status, to_string turns it into text, and an address, when given, is added at the end. For a
 * refused status the phrase is the server's own, else the standard one, else a fixed placeholder.
 */
#include "utils/http_error.hpp"

#include <gtest/gtest.h>

#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

TEST(HttpError, KindTexts) {
  const std::pair<HttpErrorKind, const char*> cases[] = {
      {HttpErrorKind::Builder, "builder error"},
      {HttpErrorKind::Request, "error sending request"},
      {HttpErrorKind::Redirect, "error following redirect"},
      {HttpErrorKind::Body, "request or response body error"},
      {HttpErrorKind::Decode, "error decoding response body"},
      {HttpErrorKind::Upgrade, "error upgrading connection"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(HttpError::of_kind(kind).to_string(), text);
  // The address follows in parentheses after "for url", and OlvexError keeps the whole text as its
  // message.
  EXPECT_EQ(OlvexError(HttpError::of_kind(HttpErrorKind::Request, "https://api.example/v1?q=a"))
                .message,
            "error sending request for url (https://api.example/v1?q=a)");
}

TEST(HttpError, RejectedStatusTexts) {
  struct Case {
    std::uint16_t status;
    const char* server_reason;
    const char* text;
  };
  // The rows cover each source of the phrase: 404 with "Nothing Here" shows the server's words,
  // 404 with an empty phrase shows "Not Found", and 499, which has no standard phrase, shows the
  // placeholder. A non-standard phrase is kept even for a status without a standard one, as 599
  // "Custom" shows.
  const Case cases[] = {
      {404, "Not Found", "HTTP status client error (404 Not Found)"},
      {404, "", "HTTP status client error (404 Not Found)"},
      {404, "Nothing Here", "HTTP status client error (404 Nothing Here)"},
      {400, "Bad Request", "HTTP status client error (400 Bad Request)"},
      {499, "", "HTTP status client error (499 <unknown status code>)"},
      {500, "Internal Server Error", "HTTP status server error (500 Internal Server Error)"},
      {599, "", "HTTP status server error (599 <unknown status code>)"},
      {599, "Custom", "HTTP status server error (599 Custom)"},
      // Any status outside 400-499 reads as a server error.
      {302, "Found", "HTTP status server error (302 Found)"},
      {203, "", "HTTP status server error (203 Non Authoritative Information)"},
      {418, "", "HTTP status client error (418 I'm a teapot)"},
      // A phrase from the network cannot bring raw control bytes or quotes into the text.
      {503, "Down\r\nX-Fake: \"1\" \xC3\xA9", "HTTP status server error (503 Down\\r\\nX-Fake: \\\"1\\\" \\xc3\\xa9)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpError::rejected_status(c.status, c.server_reason).to_string(), c.text);
  }
  // The address comes after the closing parenthesis of the status, so both parts stay separate.
  EXPECT_EQ(HttpError::rejected_status(404, "Not Found", "http://127.0.0.1:8080/a").to_string(),
            "HTTP status client error (404 Not Found) for url (http://127.0.0.1:8080/a)");
  // The standard phrase is not kept as the server's own.
  EXPECT_TRUE(HttpError::rejected_status(404, "Not Found").reason.empty());
}

TEST(HttpError, StandardPhrases) {
  // An empty result means that the table has no phrase for the status. rejected_status relies on
  // that to choose its placeholder, as for 599, so a status added to the table also changes the
  // error text.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {100, "Continue"},          {200, "OK"},
      {207, "Multi-Status"},      {226, "IM Used"},
      {308, "Permanent Redirect"}, {413, "Payload Too Large"},
      {429, "Too Many Requests"}, {451, "Unavailable For Legal Reasons"},
      {505, "HTTP Version Not Supported"}, {511, "Network Authentication Required"},
      {0, ""},                    {306, ""},
      {425, ""},                  {599, ""},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(standard_reason_phrase(status), phrase);
}

}  // namespace
}  // namespace olvex::utils
