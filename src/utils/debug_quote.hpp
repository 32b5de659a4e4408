#pragma once
// The quoted form in which log lines show texts inside debug forms (OLVEXError("..."),
// FileFault { path: "..." }, "panicked with message ..."), after Rust's Debug for strings:
// the text between double quotes; a double quote and a backslash preceded by a backslash;
// tab, carriage return, line feed and NUL as \t \r \n \0; every other character that is not
// printable (control and format characters, separators other than the space, private-use and
// unassigned code points) or that extends a grapheme (combining marks) as \u{hex} with
// lower-case digits and no padding. Bytes that are not valid UTF-8 are written as \xNN, the way
// Rust shows the bytes of a path or byte string, so nothing is lost.

#include <string>
#include <string_view>

namespace olvex::utils {

void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

// Whether the quoting writes the code point as \u{...} (a table of Unicode 14.0 ranges).
bool is_debug_escaped(char32_t code_point) noexcept;

}  // namespace olvex::utils
