/*
 * Builds platform requests, sends them one attempt at a time and walks a list of sources until a
 * caller is satisfied. The walk asks its prepare callback for a request, runs the attempt, and
 * reports the outcome to the answered or the failed callback. Those callbacks hold the policy,
 * while FirstAnswer is a ready-made record for callers that want the first success and otherwise
 * the last error.
 */
#include "resource/helpers/api_attempt.hpp"

#include <utility>

#include "resource/helpers/mcim_gate.hpp"
#include "tasks/net/body_text.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers {

namespace net = tasks::net;
using utils::ResourceError;

std::optional<net::Request> build_api_request(std::string_view url, const RequestPayload& payload) {
  std::string text(url);
  if (const auto* query = std::get_if<QueryPayload>(&payload); query != nullptr && !query->pairs.empty()) {
    // A URL that already has a query is extended, not given a second "?": "/a?x=1" with the pair
    // y=2 becomes "/a?x=1&y=2", while "/a" becomes "/a?y=2". An empty map adds nothing, not even
    // the "?".
    char separator = text.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query->pairs) {
      text += separator;
      text += utils::url::form_urlencode(key) + "=" + utils::url::form_urlencode(value);
      separator = '&';
    }
  }
  auto parsed = utils::url::Url::parse(text);
  if (!parsed) return std::nullopt;
  if (const auto* json = std::get_if<JsonPayload>(&payload)) {
    net::Request request = net::Request::post(std::move(parsed).value());
    request.header("content-type", "application/json");
    request.body(json->body);
    return request;
  }
  // Query and plain payloads both end here, the query pairs being part of the URL by now.
  return net::Request::get(std::move(parsed).value());
}

namespace {

AttemptFailure failure(ResourceError code, std::optional<std::uint16_t> status = std::nullopt, std::string reason = {},
                       std::string detail = {}) {
  AttemptFailure out;
  out.code = code;
  out.status = status;
  out.reason = std::move(reason);
  out.detail = std::move(detail);
  return out;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, AttemptFailure>> run_api_attempt(net::HttpClient client,
                                                                            net::Request request,
                                                                            ApiBodyReader read,
                                                                            AttemptOptions options) {
  // The permit is a local, so it stays held while the body is read and parsed and is released on
  // every return path. The URL is read here, before the request is moved into send.
  auto permit = co_await acquire_mcim_permit(request.url().text());
  if (options.before_send) options.before_send();
  auto response = co_await client.send(std::move(request));
  if (!response) {
    co_return utils::fail(failure(ResourceError::NetworkError, std::nullopt, {}, response.error().to_string()));
  }
  const std::uint16_t status = response->status();
  if (status < 200 || status > 299) {
    co_return utils::fail(failure(ResourceError::NetworkError, status, response->reason()));
  }
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(failure(ResourceError::ParseError, std::nullopt, {}, body.error().to_string()));
  // Raw bytes go to the reader before any charset decoding. In both modes a refusal by the reader
  // becomes ParseError and its own error text is dropped.
  if (options.raw_body) {
    if (!read(*body)) co_return utils::fail(failure(ResourceError::ParseError));
    co_return utils::ok;
  }
  const std::string text = net::decode_body_text(*body, response->headers());
  if (!read(text)) co_return utils::fail(failure(ResourceError::ParseError));
  co_return utils::ok;
}

// Attempts run strictly one after another. The prepare, answered and failed callbacks are called
// without a check for emptiness, so a caller must set all three; the reader and options are copied
// for each attempt, so they serve several sources.
boost::asio::awaitable<void> walk_sources(net::HttpClient client, ResourceSourceOrder sources, SourceWalk walk) {
  for (ResourceApiSource source : sources) {
    SourceRequest asked;
    const SourceTurn turn = walk.prepare(source, asked);
    if (turn == SourceTurn::Stop) co_return;
    if (turn == SourceTurn::Pass) continue;
    // The attempt starts out as this failure and is overwritten only if there is a request to
    // send. A source whose URL did not parse thus reaches the failed callback like any other, told
    // apart by built being false.
    AttemptFailure unbuilt = failure(ResourceError::NetworkError, std::nullopt, {}, "the URL does not parse");
    unbuilt.built = false;
    utils::Result<void, AttemptFailure> attempt = utils::fail(std::move(unbuilt));
    if (asked.request) {
      auto attempting = run_api_attempt(client, std::move(*asked.request), walk.read, walk.options);
      attempt = co_await std::move(attempting);
    }
    if (attempt) {
      if (walk.answered(source)) co_return;
      continue;
    }
    // Only the request was moved out of asked, so its URL is still whole for the log.
    walk.failed(source, asked.url, attempt.error());
  }
}

// The order of the tests is the precedence. If the first source fails and the second answers, last
// is set but the result is still success. Moves the errors out, so call it once, after the walk
// has ended.
utils::Result<void, utils::OlvexError> FirstAnswer::outcome() && {
  if (unaddressable) return utils::fail(std::move(*unaddressable));
  if (answered) return utils::ok;
  if (last) return utils::fail(std::move(*last));
  return utils::fail(utils::OlvexError(ResourceError::NoDownloadApi));
}

std::string status_text(const AttemptFailure& failure) {
  std::string text = failure.status ? std::to_string(*failure.status) : std::string("none");
  if (!failure.reason.empty()) text += " " + failure.reason;
  return text;
}

}  // namespace olvex::resource::helpers
