#pragma once
// Digests that tests compare downloads and archive entries against.

#include <string>
#include <string_view>

namespace olvex::test {

// The SHA-1 of the bytes as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view data);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace olvex::test
