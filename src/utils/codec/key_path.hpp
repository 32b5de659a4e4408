#pragma once
// The grammar of key paths: dot-separated segments, each the snake_case form of a member's
// camelCase JSON key (an underscore before each capital, which is lower-cased:
// "isChinaMainlandIp" -> "is_china_mainland_ip", "exeSha256" -> "exe_sha256"). Matching is
// byte for byte; the camelCase key itself is not a segment. A dot at the very end leaves an
// empty rest, the same as no dot.

#include <string_view>
#include <utility>

namespace olvex::codec {

// {head, rest}: the text before the first dot and the text after it (rest empty without dot).
std::pair<std::string_view, std::string_view> split_key_path(std::string_view path) noexcept;

// Whether `segment` is the snake_case name of the JSON key `camel_key`.
bool segment_names_key(std::string_view segment, std::string_view camel_key) noexcept;

}  // namespace olvex::codec
