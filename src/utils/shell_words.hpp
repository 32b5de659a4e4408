#pragma once
// Splitting a command-line text into words the way a POSIX shell (and Python's shlex in POSIX
// mode) does, for the user's extra game arguments and the argument texts of MultiMC packs:
// blanks and line ends separate, single quotes keep everything, double quotes keep everything
// but an escaped quote or backslash, and a backslash outside quotes takes the next character
// as it is. No expansion; with `comments`, a "#" that begins a word starts a comment that runs
// to the end of the line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::utils {

// None for an unclosed quote or a trailing backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text, bool comments = false);

}  // namespace olvex::utils
