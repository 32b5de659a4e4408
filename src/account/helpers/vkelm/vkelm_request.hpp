#pragma once
// The one road of every request to the community platform on behalf of the signed-in member:
// the session's access token as bearer token, one refresh and one resend after a first 401,
// and every outcome turned into a record or one error text (an account error code or the
// platform's own message).
//
//   auto account = co_await vkelm_get_json<LauncherAccountResponse>(app, "/api/launcher/account");
//   auto answer = co_await vkelm_post_json(app, "/api/launcher/playtime/claim", json::Value::object());
//
// Each send keeps the platform's limits whatever the shared client's are: 10 s to connect,
// 10 s for each read, 30 s for the whole exchange, body included. A lapse before the answer's
// head is a transport failure ("NETWORK_ERROR"), one while the body is read an unreadable
// answer ("PARSE_ERROR"). Nothing is cached; the session lives in the account store.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/vkelm_records.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account::helpers::vkelm {

template <class T>
using VkelmTask = boost::asio::awaitable<utils::Result<T, utils::OlvexError>>;

inline constexpr std::string_view kLogTarget = "app_lib::account::helpers::vkelm";
inline constexpr std::chrono::seconds kConnectLimit{10};
inline constexpr std::chrono::seconds kReadLimit{10};
inline constexpr std::chrono::seconds kWholeLimit{30};
// Platform answers are small JSON documents.
inline constexpr std::size_t kAnswerLimit = std::size_t{16} << 20;

// The platform's origin: the platform root without its final "/".
const std::string& vkelm_base_url();

// "" stays ""; "http://..." and "https://..." stay as they are (the scheme as written, case
// included); "/p" becomes origin + "/p"; anything else origin + "/" + text.
std::string absolutize_vkelm_url(std::string_view url);
void absolutize_vkelm_texture_urls(std::vector<VkelmTexture>& textures);

// The error text of an answer outside 2xx: the body's "detail" (a string as it is, any other
// value as its compact JSON), else its string "error_description", else "EXPIRED" for 401,
// "FORBIDDEN" for 403 and "NETWORK_ERROR" for every other status.
std::string vkelm_error_message(std::uint16_t status, const std::optional<json::Value>& body);

// Whether the failure came before a connection stood: the name lookup, the connection or the
// TLS handshake.
bool is_connect_failure(const tasks::net::HttpError& error);
// The warning of a request that got no answer: whether it timed out, whether it failed to
// connect, and the client's text (which names the URL, never a header).
void log_vkelm_request_error(const tasks::net::HttpError& error);

// The clock and sleeper of the platform's time limits: LoginTime's when registered.
struct VkelmTime {
  const runtime::Clock* clock;
  runtime::Sleeper* sleeper;
};
VkelmTime vkelm_time(const shell::AppHandle& app);

// An answer whose head is in, with what is left of its exchange's whole time limit.
struct VkelmResponse {
  tasks::net::Response response;
  runtime::TimePoint deadline;
  VkelmTime time;
};

// A request that ended without an answer to go by, and whether it went out: unset when the
// platform never had it to act on. So for a session that cannot be loaded, for a request that
// could not be made or whose connection never stood, and for a first send refused with 401
// whose renewal failed before the resend; set whenever the platform may have had it.
struct VkelmSendError : utils::OlvexError {
  bool sent = true;

  VkelmSendError(utils::OlvexError error, bool went_out) : utils::OlvexError(std::move(error)), sent(went_out) {}
};

// Given the client and an access token, the complete request (URL, method, bearer header,
// body); called once more, with the renewed token, after a first 401.
using VkelmRequestBuilder =
    std::function<tasks::net::HttpResult<tasks::net::Request>(const tasks::net::HttpClient&, const std::string&)>;

// A builder of `method` to origin + `path` with the bearer header, and `body` as compact JSON
// ("Content-Type: application/json") when given. `base` replaces the origin (publishing).
VkelmRequestBuilder vkelm_request_builder(std::string method, std::string path,
                                          std::optional<json::Value> body = std::nullopt,
                                          std::optional<std::string> base = std::nullopt);

// Session lookup, send, and on a first 401 one ensure_vkelm_access_token and one resend; the
// last answer whatever its status. Nothing is sent when the lookup fails.
boost::asio::awaitable<utils::Result<VkelmResponse, VkelmSendError>> vkelm_authorized_request_with_client(
    shell::AppHandle app, tasks::net::HttpClient client, VkelmRequestBuilder build);
// The same with the shared plain client.
VkelmTask<VkelmResponse> vkelm_authorized_request(shell::AppHandle app, VkelmRequestBuilder build);
// One send on the shared plain client with a token the caller holds (a sign-in's, before any
// session is stored): no lookup, no refresh, and a transport failure is NETWORK_ERROR without
// the warning.
VkelmTask<VkelmResponse> vkelm_request_with_token(shell::AppHandle app, std::string access_token,
                                                  VkelmRequestBuilder build);

// The answer's JSON: a 2xx body that parses, else "PARSE_ERROR" (logged); any other status
// the text of vkelm_error_message (logged with the body). `endpoint` is the path, for logs.
VkelmTask<json::Value> read_vkelm_json_value(std::string endpoint, VkelmResponse answer);
// The "fields parse failed" line of a 2xx JSON answer that does not fit its record.
void log_vkelm_fields_error(std::string_view endpoint, const json::JsonError& error);

// The answer read as `T` through `decode` (a JSON value is taken as it is).
template <class T>
VkelmTask<T> read_vkelm_json(std::string endpoint, VkelmResponse answer,
                             json::Status (*decode)(const json::Value&, T&)) {
  auto value = co_await read_vkelm_json_value(endpoint, std::move(answer));
  if (!value) co_return utils::fail(std::move(value).error());
  T record{};
  if (auto read = decode(*value, record); !read) {
    log_vkelm_fields_error(endpoint, read.error());
    co_return utils::fail(utils::OlvexError(std::string_view("PARSE_ERROR")));
  }
  co_return record;
}

// The method operations: an authorised request of the path, read as JSON. GET and DELETE
// carry no body.
VkelmTask<json::Value> vkelm_get_json_value(shell::AppHandle app, std::string path);
VkelmTask<json::Value> vkelm_post_json(shell::AppHandle app, std::string path, json::Value body);
VkelmTask<json::Value> vkelm_put_json(shell::AppHandle app, std::string path, json::Value body);
VkelmTask<json::Value> vkelm_patch_json(shell::AppHandle app, std::string path, json::Value body);
VkelmTask<json::Value> vkelm_authorized_delete(shell::AppHandle app, std::string path);

template <class T>
VkelmTask<T> vkelm_get_json(shell::AppHandle app, std::string path, json::Status (*decode)(const json::Value&, T&)) {
  auto answer = co_await vkelm_authorized_request(app, vkelm_request_builder("GET", path));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return co_await read_vkelm_json<T>(std::move(path), std::move(answer).value(), decode);
}

// Token mode of the GET above: the given token, a 401 read like any other refusal.
template <class T>
VkelmTask<T> vkelm_get_json_with_token(shell::AppHandle app, std::string access_token, std::string path,
                                       json::Status (*decode)(const json::Value&, T&)) {
  auto answer = co_await vkelm_request_with_token(app, std::move(access_token), vkelm_request_builder("GET", path));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return co_await read_vkelm_json<T>(std::move(path), std::move(answer).value(), decode);
}

}  // namespace olvex::account::helpers::vkelm
