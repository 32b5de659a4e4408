#include "instance/modpack_publish/service_client.hpp"

#include <utility>

#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/http_error.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_publish {

namespace net = tasks::net;
using utils::OlvexError;

namespace {

// A refusal is a short JSON document; a larger body is not read and counts as none.
constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;

std::string status_message(std::uint16_t status) {
  std::string_view phrase = utils::standard_reason_phrase(status);
  if (phrase.empty()) phrase = "<unknown status code>";
  return "HTTP " + std::to_string(status) + " " + std::string(phrase);
}

}  // namespace

bool is_success_status(std::uint16_t status) noexcept { return status >= 200 && status <= 299; }

ServiceRefusal service_refusal_from_body(std::uint16_t status, const std::optional<std::string>& body) {
  ServiceRefusal out;
  std::optional<json::Value> parsed;
  if (body) {
    if (auto value = json::parse(*body)) parsed = std::move(value).value();
  }
  if (const json::Value* found = parsed && parsed->is_object() ? parsed->find("detail") : nullptr) out.detail = *found;
  const json::Value* detail = out.detail ? &*out.detail : nullptr;
  if (detail != nullptr && detail->is_string()) {
    out.error.message = detail->as_string();
    return out;
  }
  std::optional<std::string> message;
  if (detail != nullptr && detail->is_object()) {
    if (const json::Value* text = detail->find("message"); text != nullptr && text->is_string()) {
      message = text->as_string();
    }
    if (const json::Value* code = detail->find("code"); code != nullptr && code->is_string()) {
      out.error.code = code->as_string();
    }
  }
  out.error.message = message ? std::move(*message) : status_message(status);
  return out;
}

ServiceErrorBody service_error_from_body(std::uint16_t status, const std::optional<std::string>& body) {
  return service_refusal_from_body(status, body).error;
}

boost::asio::awaitable<ServiceRefusal> read_service_refusal(net::Response response) {
  const std::uint16_t status = response.status();
  auto body = co_await response.read_all(kErrorBodyLimit);
  std::optional<std::string> text;
  if (body) text = std::move(body).value();
  co_return service_refusal_from_body(status, text);
}

boost::asio::awaitable<ServiceErrorBody> read_service_error(net::Response response) {
  ServiceRefusal refusal = co_await read_service_refusal(std::move(response));
  co_return std::move(refusal.error);
}

boost::asio::awaitable<ServiceAnswer> send_anonymous_get(shell::AppHandle app, std::string path) {
  auto client = modpack_update::sources::campus_http_client(app);
  if (!client) co_return utils::fail(std::move(client).error());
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

boost::asio::awaitable<utils::Result<std::string, OlvexError>> read_answer_body(net::Response& response) {
  auto body = co_await response.read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(OlvexError(body.error().to_string()));
  co_return std::move(body).value();
}

}  // namespace olvex::instance::modpack_publish
