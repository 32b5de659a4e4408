/*
 * Hands out a response body chunk by chunk from a shared transfer and ends that transfer when the
 * response goes away. read_all() loops over next_chunk(), which first looks for a body already
 * held whole and otherwise waits for the transfer. The destructor and move assignment both pass
 * the transfer to let_go(), so dropping a response early cancels what is left of it.
 */
#include "tasks/net/response.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "tasks/net/curl_driver.hpp"

namespace olvex::tasks::net {

namespace asio = boost::asio;

Response::Response(std::shared_ptr<detail::Transfer> transfer, utils::url::Url url)
    : transfer_(std::move(transfer)), url_(std::move(url)) {}

Response::Response(Response&&) noexcept = default;

namespace {

// A body read to its end needs no cancelling: its transfer is over and nobody waits on it.
void let_go(std::shared_ptr<detail::Transfer> transfer) {
  // Null after a move: the moved-from response has nothing to end.
  if (!transfer) return;
  if (transfer->drained()) {
    detail::Transfer::release_drained(std::move(transfer));
  } else {
    transfer->cancel_quietly();
  }
}

}  // namespace

Response& Response::operator=(Response&& other) noexcept {
  // Without this test a self-move would let go of the very transfer it has to keep.
  if (this != &other) {
    let_go(std::move(transfer_));
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    reason_ = std::move(other.reason_);
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    content_length_ = other.content_length_;
  }
  return *this;
}

Response::~Response() { let_go(std::move(transfer_)); }

void Response::cancel() {
  if (transfer_) {
    transfer_->cancel(HttpError::make(HttpErrorKind::Body, url_.text(), "operation cancelled"));
  }
}

asio::awaitable<HttpResult<std::optional<std::string>>> Response::next_chunk() {
  if (!transfer_) co_return std::optional<std::string>();
  // Asked before drained(), so a body held whole is given out before the end is reported.
  if (auto whole = transfer_->take_whole_body()) co_return std::move(whole);
  if (transfer_->drained()) co_return std::optional<std::string>();
  co_return co_await transfer_->async_chunk(asio::use_awaitable);
}

asio::awaitable<HttpResult<std::string>> Response::read_all(std::size_t limit) {
  std::string body;
  for (;;) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return utils::fail(std::move(chunk).error());
    // An empty optional is the end of the body; an empty string would just be appended.
    if (!*chunk) co_return body;
    // Tested before appending, so the result stays within the limit; a body of exactly `limit`
    // bytes passes.
    if (body.size() + (*chunk)->size() > limit) {
      cancel();
      co_return utils::fail(HttpError::make(HttpErrorKind::Body, url_.text(),
                                            "response body exceeds the limit of " + std::to_string(limit) + " bytes"));
    }
    // The first chunk is moved in, so a body that arrives in one piece is not copied.
    if (body.empty()) {
      body = std::move(**chunk);
    } else {
      body += **chunk;
    }
  }
}

HttpResult<void> Response::error_for_status() const {
  // Codes outside this range pass, redirects included: 304 is no error here, 404 is.
  if (status_ >= 400 && status_ <= 599) return utils::fail(HttpError::status_error(status_, reason_, url_.text()));
  return utils::ok;
}

}  // namespace olvex::tasks::net
