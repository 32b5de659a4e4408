#pragma once
// The failures of the URL parser, each with the fixed text that reaches logs and commands.

#include <string>
#include <string_view>

namespace olvex::utils::url {

enum class UrlError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

std::string_view error_text(UrlError error) noexcept;

inline std::string olvex_message(UrlError error) { return std::string(error_text(error)); }

}  // namespace olvex::utils::url
