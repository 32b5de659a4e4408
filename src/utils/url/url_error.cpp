/*
 * Gives every parser failure one fixed English text. The views point at string literals, so they
 * stay valid for the whole run and can be kept without a copy.
 */
#include "utils/url/url_error.hpp"

namespace olvex::utils::url {

std::string_view error_text(UrlError error) noexcept {
  switch (error) {
    case UrlError::EmptyHost: return "empty host";
    case UrlError::IdnaError: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlError::SetHostOnCannotBeABaseUrl:
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlError::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached only by a value outside the named enumerators, such as one made by a cast.
  return "invalid URL";
}

}  // namespace olvex::utils::url
