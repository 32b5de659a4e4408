#pragma once
// One attempt of a platform request on one source, the same for CurseForge and Modrinth: the
// request built from its URL and payload, the mirror gate passed just before sending, the
// status checked, the body read whole (within the JSON cap), turned into text by its charset
// and handed to the reader, the permit dropped as soon as the outcome is known.
//
// walk_sources asks the sources of an order one after another with such attempts: each caller
// says what it asks a source, what an answer means and how a failure is logged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/api_source.hpp"
#include "tasks/net/client.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/json_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

struct AttemptFailure {
  // NetworkError: not built, not sent, no answer, or a status outside 200 to 299.
  // ParseError: the body could not be read whole or the reader refused it.
  utils::ResourceError code = utils::ResourceError::NetworkError;
  // The status and reason phrase of an answer outside 200 to 299.
  std::optional<std::uint16_t> status;
  std::string reason;
  // The client's text of a failure to send or to read the body; "the URL does not parse" for
  // a request that could not be built.
  std::string detail;
  // False when nothing was sent because the request could not be built.
  bool built = true;
};

// The request for a URL: GET with the query pairs form-encoded after "?", GET, or POST with
// the JSON text and "content-type: application/json". None when the URL does not parse.
std::optional<tasks::net::Request> build_api_request(std::string_view url, const RequestPayload& payload);

// Reads the body's text into the caller's record.
using ApiBodyReader = std::function<json::Status(std::string_view text)>;

struct AttemptOptions {
  // Runs once the mirror permit is held, just before the request is sent.
  std::function<void()> before_send;
  // Hands the reader the body's bytes as they came instead of decoding them by the charset.
  bool raw_body = false;
};

boost::asio::awaitable<utils::Result<void, AttemptFailure>> run_api_attempt(tasks::net::HttpClient client,
                                                                            tasks::net::Request request,
                                                                            ApiBodyReader read,
                                                                            AttemptOptions options = {});

// What a walk does with a source: ask it, pass over it, or end the walk before it.
enum class SourceTurn : std::uint8_t { Ask, Pass, Stop };

// The URL of one source's attempt (as logged) and the request built on it; a request left
// unset fails the attempt as a network error without sending.
struct SourceRequest {
  std::string url;
  std::optional<tasks::net::Request> request;
};

struct SourceWalk {
  // Fills in the request for a source, or says to pass over it or to stop.
  std::function<SourceTurn(ResourceApiSource, SourceRequest&)> prepare;
  ApiBodyReader read;
  AttemptOptions options;
  // After an answer the reader took: true ends the walk, false goes on with the next source.
  std::function<bool(ResourceApiSource)> answered;
  // After a failed attempt; the walk goes on with the next source.
  std::function<void(ResourceApiSource, const std::string& url, const AttemptFailure&)> failed;
};

// Each source of the order in turn, until one's answer ends the walk, a turn stops it, or the
// order runs out.
boost::asio::awaitable<void> walk_sources(tasks::net::HttpClient client, ResourceSourceOrder sources,
                                          SourceWalk walk);

// The end of a walk in which the first answer wins: an address that could not be made stops
// the walk with its own error; else success after an answer, the code of the last failure, or
// "NO_DOWNLOAD_API" when no source was asked.
struct FirstAnswer {
  std::optional<utils::OlvexError> unaddressable;
  std::optional<utils::OlvexError> last;
  bool answered = false;

  // The walk's `answered`: takes the answer and ends the walk.
  std::function<bool(ResourceApiSource)> on_answer() {
    return [this](ResourceApiSource) { return answered = true; };
  }
  utils::Result<void, utils::OlvexError> outcome() &&;
};

// "404 Not Found", or the number alone when the server sent no reason phrase.
std::string status_text(const AttemptFailure& failure);

}  // namespace olvex::resource::helpers
