#pragma once
// One HTTP request as a caller builds it. A header that fails the checks does not go out: the
// request is marked invalid and sending it fails with a builder error, as a request that cannot
// be made.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tasks/net/body_source.hpp"
#include "tasks/net/headers.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

class MultipartForm;

class Request {
 public:
  Request(std::string method, utils::url::Url url);
  static Request get(utils::url::Url url) { return Request("GET", std::move(url)); }
  static Request head(utils::url::Url url) { return Request("HEAD", std::move(url)); }
  static Request post(utils::url::Url url) { return Request("POST", std::move(url)); }

  Request& header(std::string_view name, std::string_view value);
  // "Range: bytes=start-" and "Range: bytes=first-last".
  Request& range_from(std::uint64_t start);
  Request& range(std::uint64_t first, std::uint64_t last);
  Request& body(std::string data);
  // A body the client reads slice by slice as it goes out, in place of a text body; its
  // Content-Length is the source's length (a Content-Length header of the caller's is not sent).
  Request& stream_body(std::shared_ptr<BodySource> source);
  // The form's body and its Content-Type (in place of one given before).
  Request& multipart(const MultipartForm& form);
  // Time limits for this request, in place of the client's.
  Request& connect_timeout(std::chrono::milliseconds limit);
  Request& read_timeout(std::chrono::milliseconds limit);
  // Zero: no limit on the whole exchange, for a body whose size alone decides how long it takes
  // (a file's download); its read limit still ends a stalled one.
  Request& total_timeout(std::chrono::milliseconds limit);

  const std::string& method() const noexcept { return method_; }
  const utils::url::Url& url() const noexcept { return url_; }
  const Headers& headers() const noexcept { return headers_; }
  Headers& headers() noexcept { return headers_; }
  const std::optional<std::string>& body() const noexcept { return body_; }
  const std::shared_ptr<BodySource>& streamed_body() const noexcept { return streamed_; }
  std::optional<std::chrono::milliseconds> connect_timeout() const noexcept { return connect_timeout_; }
  std::optional<std::chrono::milliseconds> read_timeout() const noexcept { return read_timeout_; }
  std::optional<std::chrono::milliseconds> total_timeout() const noexcept { return total_timeout_; }
  // Why the request cannot be sent, or none.
  const std::optional<std::string>& invalid_reason() const noexcept { return invalid_; }

  void set_url(utils::url::Url url) { url_ = std::move(url); }
  void set_method(std::string method) { method_ = std::move(method); }
  void clear_body() {
    body_.reset();
    streamed_.reset();
  }

 private:
  std::string method_;
  utils::url::Url url_;
  Headers headers_;
  std::optional<std::string> body_;
  std::shared_ptr<BodySource> streamed_;
  std::optional<std::chrono::milliseconds> connect_timeout_;
  std::optional<std::chrono::milliseconds> read_timeout_;
  std::optional<std::chrono::milliseconds> total_timeout_;
  std::optional<std::string> invalid_;
};

}  // namespace olvex::tasks::net
