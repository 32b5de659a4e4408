/*
 * Collects the pieces of a request through chained setters and does no I/O. A failed check does
 * not interrupt the chain: the first problem is kept in invalid_, to be read later through
 * invalid_reason(). Buffered and streamed bodies exclude each other, so setting one clears the
 * other.
 */
#include "tasks/net/request.hpp"

#include "tasks/net/multipart.hpp"

namespace olvex::tasks::net {

Request::Request(std::string method, utils::url::Url url) : method_(std::move(method)), url_(std::move(url)) {
  // A method is a token just as a header name is, so the same check serves both.
  if (!is_valid_header_name(method_)) invalid_ = "invalid HTTP method";
}

Request& Request::header(std::string_view name, std::string_view value) {
  if (!is_valid_header_name(name)) {
    if (!invalid_) invalid_ = "invalid HTTP header name";
    return *this;
  }
  if (!is_valid_header_value(value)) {
    if (!invalid_) invalid_ = "failed to parse header value";
    return *this;
  }
  headers_.add(std::string(name), std::string(value));
  return *this;
}

Request& Request::range_from(std::uint64_t start) {
  // add() only appends, so an earlier range has to go first or two Range fields would be sent.
  headers_.remove("Range");
  headers_.add("Range", "bytes=" + std::to_string(start) + "-");
  return *this;
}

Request& Request::range(std::uint64_t first, std::uint64_t last) {
  headers_.remove("Range");
  // Both ends are inclusive: range(0, 99) asks for 100 bytes.
  headers_.add("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  return *this;
}

Request& Request::body(std::string data) {
  body_ = std::move(data);
  streamed_.reset();
  return *this;
}

Request& Request::stream_body(std::shared_ptr<BodySource> source) {
  streamed_ = std::move(source);
  body_.reset();
  return *this;
}

Request& Request::multipart(const MultipartForm& form) {
  EncodedMultipart encoded = form.encode();
  // encode() draws a new boundary on each call, so an earlier Content-Type would not match this
  // body.
  headers_.remove("Content-Type");
  headers_.add("Content-Type", std::move(encoded.content_type));
  body_ = std::move(encoded.body);
  streamed_.reset();
  return *this;
}

Request& Request::connect_timeout(std::chrono::milliseconds limit) {
  connect_timeout_ = limit;
  return *this;
}

Request& Request::read_timeout(std::chrono::milliseconds limit) {
  read_timeout_ = limit;
  return *this;
}

Request& Request::total_timeout(std::chrono::milliseconds limit) {
  total_timeout_ = limit;
  return *this;
}

}  // namespace olvex::tasks::net
