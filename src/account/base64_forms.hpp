#pragma once
// Base64 in the standard and the URL-safe alphabets, each with canonical "=" padding or without
// it, decoded strictly: a character outside the alphabet, padding where there must be none, or
// unused low bits that are not zero fail.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::account {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Canonical, None };

std::optional<std::string> decode_base64(std::string_view text, Base64Alphabet alphabet, Base64Padding padding);
std::string encode_base64url(std::string_view bytes);

}  // namespace olvex::account
