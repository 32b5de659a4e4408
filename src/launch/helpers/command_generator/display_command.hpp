#pragma once
// The form of the game's command line that the launching state keeps and the launcher prints:
// `set CLASSPATH="<entries>" && <java> <arguments>`, every word quoted for a POSIX shell and the
// access token masked.

#include <string>
#include <string_view>
#include <vector>

namespace olvex::launch {

// One word as a POSIX shell reads it back: unchanged when it is made of safe characters (ASCII
// letters, digits and "+-./:@]_"), "''" when empty, else cut into the longest runs one quoting
// style can hold (unquoted, single quotes, double quotes with "\" before '"' and "\"). A word
// holding a NUL cannot be quoted and is kept as it is.
std::string quote_shell_word(std::string_view word);

// The arguments with the value after the first "--accessToken" replaced by "***".
std::vector<std::string> masked_arguments(std::vector<std::string> arguments);

// The whole display command; the class path entries joined with `separator`.
std::string display_command(const std::string& java_path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& classpath, std::string_view separator);

}  // namespace olvex::launch
