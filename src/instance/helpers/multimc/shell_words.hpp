#pragma once
// Splitting a command-line text into words the way a POSIX shell does, for the game and JVM
// argument texts that MultiMC packs carry: blanks and line ends separate words; single quotes
// keep everything up to the next one; double quotes keep everything but let a backslash escape
// a double quote or a backslash; outside quotes a backslash escapes any character; a "#" at the
// start of a word begins a comment that runs to the end of its line. Nothing is expanded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::instance::helpers::multimc {

// None when a quote is not closed or the text ends in a lone backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace olvex::instance::helpers::multimc
