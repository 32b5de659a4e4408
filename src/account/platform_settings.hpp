#pragma once
// The community platform's built-in settings: its web address (the build setting
// OLVEX_COMMUNITY_WEB_BASE of utils/addresses/endpoints.hpp, or its placeholder), the skin API
// root that is its built-in authentication server, and the OAuth client of that server. The
// client identifier and secret are build settings too; packaging sets the real values.

#include <string>
#include <string_view>

#ifndef OLVEX_PLATFORM_CLIENT_ID
#define OLVEX_PLATFORM_CLIENT_ID "olvex-launcher"
#endif
#ifndef OLVEX_PLATFORM_CLIENT_SECRET
#define OLVEX_PLATFORM_CLIENT_SECRET ""
#endif

namespace olvex::account {

inline constexpr std::string_view kBuiltinServerName = "Kelm";
inline constexpr std::string_view kPlatformClientId = OLVEX_PLATFORM_CLIENT_ID;
inline constexpr std::string_view kPlatformClientSecret = OLVEX_PLATFORM_CLIENT_SECRET;

// The platform's web root, ending in "/".
const std::string& platform_root_url();
// The platform root followed by "skinapi/": the built-in authentication server.
const std::string& builtin_server_root();
// The host name of the platform root, lower case.
const std::string& platform_host();
const std::string& platform_openid_configuration_url();
const std::string& platform_redirect_uri();

}  // namespace olvex::account
