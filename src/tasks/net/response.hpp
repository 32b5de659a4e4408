#pragma once
// The answer to a request: its head at once, its body as a stream of chunks. The transfer
// keeps at most a small window of body bytes that nobody has read; beyond that it pauses the
// connection until the reader takes them, so a slow consumer slows the server instead of
// filling memory. Dropping the response or calling cancel() ends the transfer.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tasks/net/headers.hpp"
#include "tasks/net/http_error.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

namespace detail {
class Transfer;
}

template <class T>
using HttpResult = utils::Result<T, HttpError>;

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const noexcept { return status_; }
  // The server's own reason phrase; empty when it sent none (as HTTP/2 never does).
  const std::string& reason() const noexcept { return reason_; }
  const Headers& headers() const noexcept { return headers_; }
  // The URL that answered, after the redirects the client followed.
  const utils::url::Url& url() const noexcept { return url_; }
  // The declared length of the body as it will be read; none when the server declared none
  // or the client decodes a compressed body.
  std::optional<std::uint64_t> content_length() const noexcept { return content_length_; }

  // The next piece of the body; none at its end. After an error no more chunks come.
  boost::asio::awaitable<HttpResult<std::optional<std::string>>> next_chunk();
  // The whole body; more than `limit` bytes fail with a body error and end the transfer.
  boost::asio::awaitable<HttpResult<std::string>> read_all(std::size_t limit);
  // A status error (400 to 599) with this response's status, reason and URL.
  HttpResult<void> error_for_status() const;
  void cancel();

 private:
  friend class HttpClient;
  Response(std::shared_ptr<detail::Transfer> transfer, utils::url::Url url);

  std::shared_ptr<detail::Transfer> transfer_;
  std::uint16_t status_ = 0;
  std::string reason_;
  Headers headers_;
  utils::url::Url url_;
  std::optional<std::uint64_t> content_length_;
};

}  // namespace olvex::tasks::net
