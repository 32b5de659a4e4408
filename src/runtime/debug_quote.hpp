#pragma once
// The quoting that log lines and task-failure texts use for a piece of text: double quotes
// around it; a double quote and a backslash escaped with a backslash; tab, carriage return, line
// feed and NUL as \t, \r, \n and \0; every other control character as \u{hex}. Bytes that are
// not valid UTF-8 stand as U+FFFD, so the result is always valid UTF-8.

#include <string>
#include <string_view>

namespace olvex::runtime {

std::string debug_quoted(std::string_view text);

}  // namespace olvex::runtime
