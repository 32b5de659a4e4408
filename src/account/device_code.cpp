#include "account/device_code.hpp"

#include <algorithm>
#include <chrono>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "shell/clipboard.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(DeviceAuthResponse, "DeviceAuthResponse", Lenient,
                    field("device_code", &DeviceAuthResponse::device_code, Required),
                    field("user_code", &DeviceAuthResponse::user_code, Required),
                    field("verification_uri", &DeviceAuthResponse::verification_uri, Required),
                    field("verification_uri_complete", &DeviceAuthResponse::verification_uri_complete, Optional),
                    field("interval", &DeviceAuthResponse::interval, Optional),
                    field("expires_in", &DeviceAuthResponse::expires_in, Required));

OLVEX_RECORD_DEFINE(DeviceAuthResponseInfo, "DeviceAuthResponseInfo", Lenient,
                    field("deviceCode", &DeviceAuthResponseInfo::device_code, Required),
                    field("userCode", &DeviceAuthResponseInfo::user_code, Required),
                    field("verificationUri", &DeviceAuthResponseInfo::verification_uri, Required),
                    field("interval", &DeviceAuthResponseInfo::interval, Optional),
                    field("expiresIn", &DeviceAuthResponseInfo::expires_in, Required));

OLVEX_RECORD_DEFINE(OAuthTokens, "OAuthTokens", Lenient,
                    field("access_token", &OAuthTokens::access_token, Required, also("accessToken")),
                    field("refresh_token", &OAuthTokens::refresh_token, Optional, also("refreshToken")),
                    field("id_token", &OAuthTokens::id_token, Optional, also("idToken")));

OLVEX_RECORD_DEFINE(OAuthErrorResponse, "OAuthErrorResponse", Lenient,
                    field("error", &OAuthErrorResponse::error, Required),
                    field("error_description", &OAuthErrorResponse::error_description, Optional),
                    field("error_uri", &OAuthErrorResponse::error_uri, Optional));

namespace {

constexpr std::string_view kLogTarget = "app_lib::account::helpers::misc";
constexpr std::size_t kTokenAnswerLimit = std::size_t{1} << 20;
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::uint64_t kServerErrorIntervalCap = 30;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

// Clears the flag however the poll ends, its frame destroyed by a dropped task included.
struct ClearFlagAtEnd {
  shell::AppHandle app;
  ~ClearFlagAtEnd() { clear_oauth_processing(app); }
};

utils::Result<bool, utils::OlvexError> still_waiting(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  return accounts->is_oauth_processing;
}

std::string key_list(const json::Value& value) {
  std::string out = "[";
  if (value.is_object()) {
    bool first = true;
    for (const auto& member : value.as_object()) {
      if (!first) out += ", ";
      first = false;
      out += "\"" + member.first + "\"";
    }
  }
  return out + "]";
}

}  // namespace

std::string without_quoted_text(const std::string& message) {
  const auto quote = message.find('"');
  return quote == std::string::npos ? message : message.substr(0, quote) + "(value left out)";
}

tasks::net::Request form_post(utils::url::Url url, const std::vector<std::pair<std::string, std::string>>& form) {
  std::string body;
  for (const auto& [name, value] : form) {
    if (!body.empty()) body += '&';
    body += utils::url::form_urlencode(name) + "=" + utils::url::form_urlencode(value);
  }
  auto request = tasks::net::Request::post(std::move(url));
  request.header("Content-Type", "application/x-www-form-urlencoded");
  request.body(std::move(body));
  return request;
}

utils::Result<OAuthTokens, utils::OlvexError> read_token_answer(std::string_view body) {
  auto document = json::parse(body);
  if (!document) {
    OLVEX_LOG_ERROR(kLogTarget, "OAuth token response JSON parse failed: {}; body_len={}", without_quoted_text(document.error().message),
                    body.size());
    return utils::fail(code(AccountError::ParseError));
  }
  OLVEX_LOG_DEBUG(kLogTarget, "OAuth token response parsed; keys={}", key_list(*document));
  OAuthTokens tokens;
  // Duplicate keys only show in the text, so the record is read from the text itself.
  if (auto read = codec::decode_text(body, tokens); !read) {
    OLVEX_LOG_ERROR(kLogTarget, "OAuth token response fields parse failed: {}", without_quoted_text(read.error().message));
    return utils::fail(code(AccountError::ParseError));
  }
  return tokens;
}

boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> device_code_poll(
    DeviceAuthResponseInfo info, tasks::net::Request request, shell::AppHandle app) {
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    (*accounts)->is_oauth_processing = true;
  }
  const ClearFlagAtEnd clear_at_end{app};
  const LoginTime* injected = app.try_state<LoginTime>();
  const runtime::Clock& clock = injected != nullptr && injected->clock != nullptr ? *injected->clock : runtime::real_clock();
  runtime::Sleeper& sleeper =
      injected != nullptr && injected->sleeper != nullptr ? *injected->sleeper : runtime::real_sleeper();
  const std::uint64_t expires_in = std::min(info.expires_in, kLongestDeviceCodeSeconds);
  std::uint64_t interval = std::min(info.interval.value_or(kDefaultInterval), kLongestDeviceCodeSeconds);
  const runtime::TimePoint start = clock.now();
  const tasks::net::HttpClient& client = app.state<tasks::net::HttpClient>();

  for (;;) {
    auto waiting = still_waiting(app);
    if (!waiting) co_return utils::fail(std::move(waiting).error());
    if (!*waiting) co_return utils::fail(code(AccountError::Cancelled));

    auto response = co_await client.send(request);
    if (!response) co_return utils::fail(code(AccountError::NetworkError));
    const int status = response->status();
    if (status >= 200 && status <= 299) {
      auto body = co_await response->read_all(kTokenAnswerLimit);
      if (!body) co_return utils::fail(code(AccountError::ParseError));
      co_return read_token_answer(*body);
    }
    if (status == 400) {
      auto body = co_await response->read_all(kTokenAnswerLimit);
      OAuthErrorResponse error;
      if (!body || !codec::decode_text(*body, error)) co_return utils::fail(code(AccountError::ParseError));
      if (error.error == "slow_down") {
        interval = std::min(interval + 5, kLongestDeviceCodeSeconds);
      } else if (error.error == "access_denied") {
        co_return utils::fail(code(AccountError::Cancelled));
      } else if (error.error == "expired_token") {
        co_return utils::fail(code(AccountError::Expired));
      } else if (error.error != "authorization_pending") {
        co_return utils::fail(code(AccountError::NetworkError));
      }
    } else if (status >= 500 && status <= 599) {
      interval = std::min(interval + 5, kServerErrorIntervalCap);
    } else {
      co_return utils::fail(code(AccountError::NetworkError));
    }
    response->cancel();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
    if (elapsed >= 0 && static_cast<std::uint64_t>(elapsed) >= expires_in) {
      co_return utils::fail(code(AccountError::Expired));
    }
    co_await sleeper.sleep(std::chrono::seconds(interval));
  }
}

DeviceAuthResponseInfo device_auth_info(const DeviceAuthResponse& answer, std::string verification_uri) {
  DeviceAuthResponseInfo info;
  info.device_code = answer.device_code;
  info.user_code = answer.user_code;
  info.verification_uri = std::move(verification_uri);
  info.interval = answer.interval;
  info.expires_in = answer.expires_in;
  return info;
}

void copy_user_code(const shell::AppHandle& app, const std::string& user_code) {
  shell::Clipboard* registered = app.try_state<shell::Clipboard>();
  shell::Clipboard& clipboard = registered != nullptr ? *registered : shell::system_clipboard();
  if (auto written = clipboard.write_text(user_code); !written) {
    OLVEX_LOG_WARN(kLogTarget, "The sign-in code could not be copied to the clipboard: {}", written.error());
  }
}

}  // namespace olvex::account
