#include "account/helpers/vkelm/vkelm_request.hpp"

#include <cctype>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/device_code.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "account/platform_settings.hpp"
#include "runtime/timeout.hpp"
#include "tasks/net/http_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

runtime::Duration left_until(const VkelmTime& time, runtime::TimePoint deadline) {
  const runtime::TimePoint now = time.clock->now();
  return deadline > now ? deadline - now : runtime::Duration::zero();
}

using SendTask = boost::asio::awaitable<utils::Result<VkelmResponse, VkelmSendError>>;

// One send under the platform's limits: the request's own connect and read limits, and the
// whole limit from now on for the head.
SendTask send_once(const shell::AppHandle& app, const tasks::net::HttpClient& client, const VkelmRequestBuilder& build,
                   const std::string& token, bool log_failure = true) {
  const auto failed = [log_failure](const tasks::net::HttpError& error) {
    if (log_failure) log_vkelm_request_error(error);
  };
  const auto network_error = [](bool sent) {
    return utils::fail(VkelmSendError(code(AccountError::NetworkError), sent));
  };
  auto request = build(client, token);
  if (!request) {
    failed(request.error());
    co_return network_error(false);
  }
  request->connect_timeout(kConnectLimit);
  request->read_timeout(kReadLimit);
  const VkelmTime time = vkelm_time(app);
  const runtime::TimePoint deadline = time.clock->now() + kWholeLimit;
  auto sending = runtime::with_timeout(client.send(std::move(*request)), kWholeLimit, *time.sleeper);
  auto sent = co_await std::move(sending);
  if (!sent) {
    // The client was left waiting: what it had written by then is not known.
    const tasks::net::HttpError lapse = tasks::net::HttpError::timed_out_error(std::nullopt);
    failed(lapse);
    co_return network_error(true);
  }
  if (!*sent) {
    failed(sent->error());
    co_return network_error(!sent->error().unsent);
  }
  co_return VkelmResponse{std::move(*sent).value(), deadline, time};
}

// The whole body within what is left of the exchange's limit; none when it cannot be read.
boost::asio::awaitable<utils::Result<std::string, std::string>> read_body(VkelmResponse& answer) {
  const VkelmTime time = answer.time;
  auto reading = runtime::with_timeout(answer.response.read_all(kAnswerLimit), left_until(time, answer.deadline),
                                       *time.sleeper);
  auto body = co_await std::move(reading);
  if (!body) co_return utils::fail(std::string("operation timed out"));
  if (!*body) co_return utils::fail(tasks::net::describe_http_error(body->error()));
  co_return std::move(*body).value();
}

}  // namespace

const std::string& vkelm_base_url() {
  static const std::string origin = [] {
    std::string root = platform_root_url();
    if (!root.empty() && root.back() == '/') root.pop_back();
    return root;
  }();
  return origin;
}

std::string absolutize_vkelm_url(std::string_view url) {
  if (url.empty()) return {};
  if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
  if (url.starts_with('/')) return vkelm_base_url() + std::string(url);
  return vkelm_base_url() + "/" + std::string(url);
}

void absolutize_vkelm_texture_urls(std::vector<VkelmTexture>& textures) {
  for (VkelmTexture& texture : textures) texture.url = absolutize_vkelm_url(texture.url);
}

std::string vkelm_error_message(std::uint16_t status, const std::optional<json::Value>& body) {
  if (body && body->is_object()) {
    if (const json::Value* detail = body->find("detail")) {
      return detail->is_string() ? detail->as_string() : json::to_compact_string(*detail);
    }
    if (const json::Value* description = body->find("error_description"); description && description->is_string()) {
      return description->as_string();
    }
  }
  if (status == 401) return account_error_string(AccountError::Expired);
  if (status == 403) return account_error_string(AccountError::Forbidden);
  return account_error_string(AccountError::NetworkError);
}

bool is_connect_failure(const tasks::net::HttpError& error) {
  if (error.kind != tasks::net::HttpErrorKind::Request) return false;
  // The transport's cause names the step that failed: the name lookup ("Could not resolve
  // host"), the connection ("Failed to connect", "Connection refused", "Connection timed out")
  // or the TLS handshake ("SSL_connect", "SSL connection timeout", "SSL certificate problem").
  std::string cause = error.cause;
  for (char& c : cause) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view mark : {"resolve", "failed to connect", "couldn't connect", "could not connect", "ssl_connect",
                                "connection refused", "connection timed out", "ssl connection timeout", "ssl certificate"}) {
    if (cause.find(mark) != std::string::npos) return true;
  }
  return false;
}

void log_vkelm_request_error(const tasks::net::HttpError& error) {
  OLVEX_LOG_WARN(kLogTarget, "VKELM request failed (timeout: {}, connect: {}): {}", error.timed_out ? "true" : "false",
                 is_connect_failure(error) ? "true" : "false", tasks::net::describe_http_error(error));
}

VkelmTime vkelm_time(const shell::AppHandle& app) {
  const LoginTime* injected = app.try_state<LoginTime>();
  VkelmTime time{&runtime::real_clock(), &runtime::real_sleeper()};
  if (injected != nullptr && injected->clock != nullptr) time.clock = injected->clock;
  if (injected != nullptr && injected->sleeper != nullptr) time.sleeper = injected->sleeper;
  return time;
}

VkelmRequestBuilder vkelm_request_builder(std::string method, std::string path, std::optional<json::Value> body,
                                          std::optional<std::string> base) {
  return [method = std::move(method), path = std::move(path), body = std::move(body), base = std::move(base)](
             const tasks::net::HttpClient&, const std::string& token) -> tasks::net::HttpResult<tasks::net::Request> {
    const std::string address = base.value_or(vkelm_base_url()) + path;
    auto url = utils::url::Url::parse(address);
    if (!url) {
      // The path is ours or the platform's; the address says nothing secret.
      return utils::fail(tasks::net::HttpError::make(tasks::net::HttpErrorKind::Builder, std::nullopt,
                                                     "invalid URL " + address));
    }
    tasks::net::Request request(method, std::move(*url));
    request.header("Authorization", "Bearer " + token);
    if (body) {
      request.header("Content-Type", "application/json");
      request.body(json::to_compact_string(*body));
    }
    return request;
  };
}

SendTask vkelm_authorized_request_with_client(shell::AppHandle app, tasks::net::HttpClient client,
                                              VkelmRequestBuilder build) {
  auto tokens = load_vkelm_session_tokens(app);
  if (!tokens) co_return utils::fail(VkelmSendError(std::move(tokens).error(), false));
  auto first = co_await send_once(app, client, build, tokens->access_token);
  if (!first) co_return utils::fail(std::move(first).error());
  if (first->response.status() != 401) co_return std::move(first).value();
  // The refused answer's body is not wanted: end its transfer before the refresh.
  first->response.cancel();
  // Refused with 401, the first send did nothing: until the resend the request has not gone out.
  auto renewed = co_await ensure_vkelm_access_token(app, tokens->access_token);
  if (!renewed) co_return utils::fail(VkelmSendError(std::move(renewed).error(), false));
  co_return co_await send_once(app, client, build, renewed->access_token);
}

VkelmTask<VkelmResponse> vkelm_authorized_request(shell::AppHandle app, VkelmRequestBuilder build) {
  tasks::net::HttpClient client = app.state<tasks::net::HttpClient>();
  auto answer = co_await vkelm_authorized_request_with_client(std::move(app), std::move(client), std::move(build));
  if (!answer) co_return utils::fail(utils::OlvexError(std::move(answer).error()));
  co_return std::move(answer).value();
}

VkelmTask<VkelmResponse> vkelm_request_with_token(shell::AppHandle app, std::string access_token,
                                                  VkelmRequestBuilder build) {
  tasks::net::HttpClient client = app.state<tasks::net::HttpClient>();
  auto answer = co_await send_once(app, client, build, access_token, false);
  if (!answer) co_return utils::fail(utils::OlvexError(std::move(answer).error()));
  co_return std::move(answer).value();
}

VkelmTask<json::Value> read_vkelm_json_value(std::string endpoint, VkelmResponse answer) {
  const std::uint16_t status = answer.response.status();
  auto body = co_await read_body(answer);
  if (status >= 200 && status <= 299) {
    if (!body) {
      OLVEX_LOG_ERROR(kLogTarget, "vKelm account JSON parse failed: endpoint={}, error={}", endpoint, body.error());
      co_return utils::fail(code(AccountError::ParseError));
    }
    auto parsed = json::parse(*body);
    if (!parsed) {
      OLVEX_LOG_ERROR(kLogTarget, "vKelm account JSON parse failed: endpoint={}, error={}", endpoint,
                      parsed.error().to_string());
      co_return utils::fail(code(AccountError::ParseError));
    }
    co_return std::move(parsed).value();
  }
  std::optional<json::Value> document;
  if (body) {
    if (auto parsed = json::parse(*body)) document = std::move(parsed).value();
  }
  OLVEX_LOG_ERROR(kLogTarget, "vKelm account request failed: endpoint={}, status={}, body={}", endpoint,
                  tasks::net::status_with_reason(status), document ? json::to_compact_string(*document) : std::string());
  co_return utils::fail(utils::OlvexError(vkelm_error_message(status, document)));
}

void log_vkelm_fields_error(std::string_view endpoint, const json::JsonError& error) {
  OLVEX_LOG_ERROR(kLogTarget, "vKelm account fields parse failed: endpoint={}, error={}", endpoint,
                  without_quoted_text(error.to_string()));
}

namespace {

VkelmTask<json::Value> send_and_read(shell::AppHandle app, std::string method, std::string path,
                                     std::optional<json::Value> body) {
  auto answer = co_await vkelm_authorized_request(app, vkelm_request_builder(std::move(method), path, std::move(body)));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return co_await read_vkelm_json_value(std::move(path), std::move(answer).value());
}

}  // namespace

VkelmTask<json::Value> vkelm_get_json_value(shell::AppHandle app, std::string path) {
  return send_and_read(std::move(app), "GET", std::move(path), std::nullopt);
}

VkelmTask<json::Value> vkelm_post_json(shell::AppHandle app, std::string path, json::Value body) {
  return send_and_read(std::move(app), "POST", std::move(path), std::move(body));
}

VkelmTask<json::Value> vkelm_put_json(shell::AppHandle app, std::string path, json::Value body) {
  return send_and_read(std::move(app), "PUT", std::move(path), std::move(body));
}

VkelmTask<json::Value> vkelm_patch_json(shell::AppHandle app, std::string path, json::Value body) {
  return send_and_read(std::move(app), "PATCH", std::move(path), std::move(body));
}

VkelmTask<json::Value> vkelm_authorized_delete(shell::AppHandle app, std::string path) {
  return send_and_read(std::move(app), "DELETE", std::move(path), std::nullopt);
}

}  // namespace olvex::account::helpers::vkelm
