#pragma once
// The device authorisation grant that every browser-approved sign-in shares: the records
// exchanged with identity providers and the pages, and device_code_poll, which asks the token
// endpoint until the user approves, refuses, cancels (cancel_oauth clears the account store's
// "isOauthProcessing") or the code expires. The flag is set when a poll starts and cleared on
// every end, a dropped task included; no lock is held across a request or a wait.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

struct DeviceAuthResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::optional<std::uint64_t> interval;
  std::uint64_t expires_in = 0;
  friend bool operator==(const DeviceAuthResponse&, const DeviceAuthResponse&) = default;
};
OLVEX_RECORD_DECLARE(DeviceAuthResponse)

// What the pages get from fetch_oauth_code and hand back as "authInfo".
struct DeviceAuthResponseInfo {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::uint64_t> interval;
  std::uint64_t expires_in = 0;
  friend bool operator==(const DeviceAuthResponseInfo&, const DeviceAuthResponseInfo&) = default;
};
OLVEX_RECORD_DECLARE(DeviceAuthResponseInfo)

// "access_token" (or "accessToken"), "refresh_token", "id_token".
struct OAuthTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  friend bool operator==(const OAuthTokens&, const OAuthTokens&) = default;
};
OLVEX_RECORD_DECLARE(OAuthTokens)

struct OAuthErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;
  friend bool operator==(const OAuthErrorResponse&, const OAuthErrorResponse&) = default;
};
OLVEX_RECORD_DECLARE(OAuthErrorResponse)

inline constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";
// A provider's "expires_in" beyond this is taken as this, so that every wait ends.
inline constexpr std::uint64_t kLongestDeviceCodeSeconds = 3600;

// The clock and sleeper of the polls; registered in the managed state by tests that run in
// virtual time, the real ones otherwise.
struct LoginTime {
  const runtime::Clock* clock = nullptr;
  runtime::Sleeper* sleeper = nullptr;
};

// A reader's error message for a log: a string value it quotes could be a token, so the
// message ends before the first quote.
std::string without_quoted_text(const std::string& message);

// A POST whose body is the form of the parameters, in their order.
tasks::net::Request form_post(utils::url::Url url, const std::vector<std::pair<std::string, std::string>>& form);

boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> device_code_poll(
    DeviceAuthResponseInfo info, tasks::net::Request request, shell::AppHandle app);

// The info the pages get: the verification address chosen by the caller.
DeviceAuthResponseInfo device_auth_info(const DeviceAuthResponse& answer, std::string verification_uri);

// Copies the user code to the clipboard; a clipboard that cannot be written (no display) only
// warns, the pages show the code all the same.
void copy_user_code(const shell::AppHandle& app, const std::string& user_code);

// Reads a token endpoint's successful answer: PARSE_ERROR when it holds no tokens.
utils::Result<OAuthTokens, utils::OlvexError> read_token_answer(std::string_view body);

}  // namespace olvex::account
