#pragma once
// The CurseForge API key: never stored by the launcher, read from OLVEX_CURSEFORGE_API_KEY
// once, at the first request that needs it, and kept for the run. A missing variable, or one
// that is not valid UTF-8, is the empty key, which means no key. The key goes only to the
// official API, and never into a log line or an error text.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::resource::helpers::curseforge {

inline constexpr std::string_view kApiKeyVariable = "OLVEX_CURSEFORGE_API_KEY";

// The key a value of the variable gives: "" for none (missing) or for text that is not UTF-8.
std::string api_key_from_variable(const char* value);

// The key of this run ("" for none).
std::string curseforge_api_key();

// Tests only: a key in place of the one read (none: the one read again).
void replace_curseforge_api_key_for_tests(std::optional<std::string> key);

}  // namespace olvex::resource::helpers::curseforge
