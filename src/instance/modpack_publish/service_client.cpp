/*
 * Sends GET requests to the modpack API and turns the answers into values or error texts.
 * send_anonymous_get fails only when it has no response to give; judging the status is left to its
 * caller, as fetch_campus_line does. The body readers do not look at the status either, so it has
 * to be tested before them.
 */
#include "instance/modpack_publish/service_client.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_publish {

namespace net = tasks::net;
using utils::OlvexError;

namespace {

// A refusal is a short JSON document; a larger body is not read and counts as none.
constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;

}  // namespace

std::string status_line_text(std::uint16_t status) { return "HTTP " + net::status_with_reason(status); }

bool is_success_status(std::uint16_t status) noexcept { return status >= 200 && status <= 299; }

// Picks the best message the body offers: a "detail" string, else the "message" inside a "detail"
// object, else the status line. For status 409 and {"detail":{"code":"X"}} the code is "X" and the
// message is status_line_text(409).
ServiceErrorBody service_error_from_body(std::uint16_t status, const std::optional<std::string>& body) {
  ServiceErrorBody out;
  std::optional<json::Value> parsed;
  if (body) {
    if (auto value = json::parse(*body)) parsed = std::move(value).value();
  }
  // Points into `parsed`, which must stay alive and unchanged while it is used. A missing body,
  // one that is not JSON and one that is not an object all give null here.
  const json::Value* detail = parsed && parsed->is_object() ? parsed->find("detail") : nullptr;
  // Kept whole whatever its type, so a caller can still reach members that are not picked out
  // below.
  if (detail != nullptr) out.detail = *detail;
  if (detail != nullptr && detail->is_string()) {
    out.message = detail->as_string();
    return out;
  }
  std::optional<std::string> message;
  if (detail != nullptr && detail->is_object()) {
    if (const json::Value* text = detail->find("message"); text != nullptr && text->is_string()) {
      message = text->as_string();
    }
    if (const json::Value* code = detail->find("code"); code != nullptr && code->is_string()) {
      out.code = code->as_string();
    }
  }
  out.message = message ? std::move(*message) : status_line_text(status);
  return out;
}

boost::asio::awaitable<ServiceErrorBody> read_service_error(net::Response response) {
  const std::uint16_t status = response.status();
  auto body = co_await response.read_all(kErrorBodyLimit);
  std::optional<std::string> text;
  // A body that could not be read, or passed the limit, is no failure of its own: the text stays
  // empty and the message comes from the status.
  if (body) text = std::move(body).value();
  co_return service_error_from_body(status, text);
}

boost::asio::awaitable<ServiceAnswer> send_anonymous_get(shell::AppHandle app, std::string path) {
  auto client = modpack_update::sources::campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
  // Nothing is inserted between the two parts, so the slash has to come from the base or the path.
  const std::string address = modpack_update::sources::modpack_api_base() + path;
  auto url = utils::url::Url::parse(address);
  if (!url) {
    co_return utils::fail(
        OlvexError(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "invalid URL " + address).to_string()));
  }
  auto response = co_await client->send(net::Request::get(std::move(*url)));
  if (!response) co_return utils::fail(OlvexError(response.error().to_string()));
  co_return std::move(response).value();
}

// Takes the response by reference across a suspension, so the caller must keep it alive until the
// await ends.
boost::asio::awaitable<utils::Result<std::string, OlvexError>> read_answer_body(net::Response& response) {
  auto body = co_await response.read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  co_return std::move(body).value();
}

boost::asio::awaitable<utils::Result<std::optional<tasks::net::Response>, utils::OlvexError>> fetch_campus_line(
    shell::AppHandle app, std::string project, std::string game_version, std::string loader) {
  const std::optional<std::string> path = modpack_update::sources::campus_line_path(project, game_version, loader);
  if (!path) co_return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateUnsupported));
  auto answer = co_await send_anonymous_get(std::move(app), *path);
  if (!answer) co_return utils::fail(std::move(answer).error());
  // Absence is an answer, not an error: the result succeeds with an empty optional. The general
  // test below would turn a 404 into a failure, so this one comes first.
  if (answer->status() == 404) co_return std::optional<tasks::net::Response>();
  if (!is_success_status(answer->status())) {
    const ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    co_return utils::fail(utils::OlvexError(refused.message));
  }
  // The body has not been read here; the caller chooses between read_answer_body and
  // read_answer_json.
  co_return std::optional<tasks::net::Response>(std::move(answer).value());
}

boost::asio::awaitable<utils::Result<json::Value, OlvexError>> read_answer_json(net::Response& response) {
  auto body = co_await read_answer_body(response);
  if (!body) co_return utils::fail(std::move(body).error());
  auto value = json::parse(*body);
  if (!value) co_return utils::fail(OlvexError(value.error().to_string()));
  co_return std::move(value).value();
}

}  // namespace olvex::instance::modpack_publish
