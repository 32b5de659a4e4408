#pragma once
// One attempt of a platform request on one source, the same for CurseForge and Modrinth: the
// request built from its URL and payload, the mirror gate passed just before sending, the
// status checked, the body read whole (within the JSON cap), turned into text by its charset
// and handed to the reader, the permit dropped as soon as the outcome is known. Callers log
// and move on to the next source.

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
#include "utils/result.hpp"

namespace olvex::resource::helpers {

struct AttemptFailure {
  // NetworkError: not built, not sent, no answer, or a status outside 200 to 299.
  // ParseError: the body could not be read whole or the reader refused it.
  utils::ResourceError code = utils::ResourceError::NetworkError;
  // The status and reason phrase of an answer outside 200 to 299.
  std::optional<std::uint16_t> status;
  std::string reason;
};

// The request for a URL: GET with the query pairs form-encoded after "?", GET, or POST with
// the JSON text and "content-type: application/json". None when the URL does not parse.
std::optional<tasks::net::Request> build_api_request(std::string_view url, const RequestPayload& payload);

// Reads the body's text into the caller's record.
using ApiBodyReader = std::function<json::Status(std::string_view text)>;

boost::asio::awaitable<utils::Result<void, AttemptFailure>> run_api_attempt(tasks::net::HttpClient client,
                                                                            tasks::net::Request request,
                                                                            ApiBodyReader read);

// "404 Not Found", or the number alone when the server sent no reason phrase.
std::string status_text(const AttemptFailure& failure);

}  // namespace olvex::resource::helpers
