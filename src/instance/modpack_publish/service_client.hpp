#pragma once
// The publish side's road to the community web service's modpack interface: every address is
// the modpack API base followed by a path; reads anyone may make go out anonymously through the
// campus HTTP client, requests that change or reveal a maintainer's data go through the
// platform client on behalf of the signed-in member (bearer token, one renewal after a 401).
// A refused answer is read into the message the pages show and, where the service gives one,
// its machine-readable code.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/response.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish {

// The reading of a failed answer.
struct ServiceErrorBody {
  std::optional<std::string> code;
  std::string message;
  // The body's "detail" whatever its kind; none without one or without a JSON object body.
  std::optional<json::Value> detail;
  friend bool operator==(const ServiceErrorBody&, const ServiceErrorBody&) = default;
};

// A request on behalf of the signed-in member; `path` is appended to the modpack API base.
struct ServiceRequest {
  std::string method;
  std::string path;
  std::optional<json::Value> body;
};

// A request on the member's behalf that ended without an answer to go by. `sent` is unset only
// when the service surely never had it to act on: no session to send it with, a first send
// refused with 401 whose renewal failed before the resend, nothing of it written to a
// connection.
struct ServiceFailure : utils::OlvexError {
  bool sent = true;

  ServiceFailure(utils::OlvexError error, bool went_out = true)
      : utils::OlvexError(std::move(error)), sent(went_out) {}
};

using ServiceAnswer = utils::Result<tasks::net::Response, ServiceFailure>;

// What the publish commands need of the community platform client, which stands above this
// module: the launcher registers the platform's own functions with the commands.
struct PublisherAccess {
  // The stored vKelm account's user group, copied out under the account store's lock; none when
  // no vKelm account is stored; the poisoned-lock text.
  std::function<utils::Result<std::optional<std::string>, utils::OlvexError>(const shell::AppHandle&)> user_group;
  // The final answer of the request with the session's bearer token (after a first 401 one
  // renewal and one resend, whose answer is final whatever its status), or the request layer's
  // error text ("NOT_FOUND", "EXPIRED", "NETWORK_ERROR", the renewal's) with whether the
  // request went out.
  std::function<boost::asio::awaitable<ServiceAnswer>(shell::AppHandle, tasks::net::HttpClient, ServiceRequest)>
      send;
};

// 200 to 299.
bool is_success_status(std::uint16_t status) noexcept;

// "HTTP <status> <reason>", "<unknown status code>" for a status without a standard phrase.
std::string status_line_text(std::uint16_t status);

// The message of a refused answer from its status and body (none when it could not be read):
// "detail" as a string, else the string "message" of a "detail" object, else "HTTP <status>
// <reason>" ("<unknown status code>" for a status without a standard phrase). The code only
// from the string "code" of a "detail" object. Keys beside "detail" are never read.
ServiceErrorBody service_error_from_body(std::uint16_t status, const std::optional<std::string>& body);

// Consumes the answer's body; never fails.
boost::asio::awaitable<ServiceErrorBody> read_service_error(tasks::net::Response response);

// GET of the modpack API base followed by `path`, without credentials, never retried; a
// transport failure carries the HTTP client's error text.
boost::asio::awaitable<ServiceAnswer> send_anonymous_get(shell::AppHandle app, std::string path);

// GET of a line's document ("/projects/{project}/lines/{game}/{loader}", every segment
// percent-encoded, so a game version of "../x" cannot reach another resource): the answer of a
// success, none for 404 (a line without versions), a refusal as its service message. A segment
// that cannot be one answers MODPACK_UPDATE_UNSUPPORTED before any request.
boost::asio::awaitable<utils::Result<std::optional<tasks::net::Response>, utils::OlvexError>> fetch_campus_line(
    shell::AppHandle app, std::string project, std::string game_version, std::string loader);

// The whole body of a successful answer; a read failure carries the HTTP client's error text.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> read_answer_body(tasks::net::Response& response);
// The same read as JSON; a body that is not JSON carries the parser's text.
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> read_answer_json(tasks::net::Response& response);

}  // namespace olvex::instance::modpack_publish
