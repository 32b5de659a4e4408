#pragma once
// Java's modified UTF-8, the text form of NBT names and strings: U+0000 is the two bytes C0 80
// and a character beyond U+FFFF is its two UTF-16 surrogates of three bytes each. Texts inside
// the launcher are plain UTF-8; these convert at the file's edge.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::nbt {

// The UTF-8 form of `bytes` read the way Java reads them (overlong two- and three-byte forms
// included), or nothing for a 4-byte form, a stray continuation byte, a truncated sequence or
// a surrogate without its partner.
std::optional<std::string> decode_mutf8(std::string_view bytes);

// Appends the modified UTF-8 form of valid UTF-8 `text`; false (and `out` unchanged) when
// `text` is not valid UTF-8.
bool append_mutf8(std::string& out, std::string_view text);

// The byte length `text` takes in modified UTF-8, or nothing when it is not valid UTF-8.
std::optional<std::size_t> mutf8_length(std::string_view text);

}  // namespace olvex::nbt
