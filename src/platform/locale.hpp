#pragma once
// The user's preferred interface languages, from the POSIX locale variables, as language tags
// in the form the Windows design reads them ("zh-CN", "en-US").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"

namespace olvex::platform {

// One locale name as a language tag: the codeset (".UTF-8") and modifier ("@euro") are
// dropped and "_" becomes "-": "zh_CN.UTF-8" gives "zh-CN". "C" and "POSIX" (with any codeset)
// give "en-US". An empty name gives nothing.
std::optional<std::string> locale_to_language_tag(std::string_view locale);

// In order of preference, without repeats: the entries of LANGUAGE (a colon-separated list,
// which GNU gettext honours only when the messages locale is not C/POSIX), then the messages
// locale: the first set and non-empty of LC_ALL, LC_MESSAGES, LANG. Nothing set gives
// {"en-US"}, the system's own default.
std::vector<std::string> preferred_ui_languages(const Environment& env);

}  // namespace olvex::platform
