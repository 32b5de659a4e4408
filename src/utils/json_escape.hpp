#pragma once
// The JSON string form used by every writer of the launcher: a quotation mark and a backslash
// are preceded by a backslash; backspace, form feed, line feed, carriage return and tab are
// written as \b \f \n \r \t; every other byte below 0x20 as \u00xx in lower-case hex; all
// other characters, the solidus, DEL and non-ASCII included, as their UTF-8 bytes. Bytes that
// are not valid UTF-8 are written as U+FFFD so that the output is always valid JSON.

#include <string>
#include <string_view>

namespace olvex::utils {

// Appends `text` to `out` as a complete JSON string, quotation marks included.
void append_json_string(std::string& out, std::string_view text);

// `text` as a complete JSON string.
std::string json_string(std::string_view text);

}  // namespace olvex::utils
