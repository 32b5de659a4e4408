#include "launch/helpers/command_generator/display_command.hpp"

#include <cstdint>

namespace olvex::launch {
namespace {

constexpr std::uint8_t kUnquoted = 1;
constexpr std::uint8_t kSingle = 2;
constexpr std::uint8_t kDouble = 4;

bool unquoted_ok(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("+-./:@]_").find(c) != std::string_view::npos;
}
// "^" only right after an opening single quote; no backslash, which some shells read as an escape.
bool single_ok(char c) { return c != '\'' && c != '^' && c != '\\'; }
bool double_ok(char c) { return c != '`' && c != '$' && c != '!' && c != '^'; }

// The length of the longest run at the start of `rest` that one style holds, and that style.
std::pair<std::size_t, std::uint8_t> next_run(std::string_view rest) {
  std::uint8_t allowed = kUnquoted | kSingle | kDouble;
  std::size_t i = 0;
  if (rest[0] == '^') {
    allowed = kSingle;
    i = 1;
  }
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    std::uint8_t now = allowed;
    if (!unquoted_ok(c)) now &= static_cast<std::uint8_t>(~kUnquoted);
    if (!single_ok(c)) now &= static_cast<std::uint8_t>(~kSingle);
    if (!double_ok(c)) now &= static_cast<std::uint8_t>(~kDouble);
    if (now == 0) break;
    allowed = now;
  }
  const std::uint8_t style = (allowed & kUnquoted) ? kUnquoted : (allowed & kSingle) ? kSingle : kDouble;
  return {i, style};
}

}  // namespace

std::string quote_shell_word(std::string_view word) {
  if (word.empty()) return "''";
  if (word.find('\0') != std::string_view::npos) return std::string(word);
  std::string out;
  while (!word.empty()) {
    const auto [length, style] = next_run(word);
    const std::string_view run = word.substr(0, length);
    word.remove_prefix(length);
    if (style == kUnquoted) {
      out.append(run);
    } else if (style == kSingle) {
      out.push_back('\'');
      out.append(run);
      out.push_back('\'');
    } else {
      out.push_back('"');
      for (char c : run) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      out.push_back('"');
    }
  }
  return out;
}

std::vector<std::string> masked_arguments(std::vector<std::string> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--accessToken") continue;
    if (i + 1 < arguments.size()) arguments[i + 1] = "***";
    break;
  }
  return arguments;
}

std::string display_command(const std::string& java_path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& classpath, std::string_view separator) {
  std::string joined_classpath;
  for (std::size_t i = 0; i < classpath.size(); ++i) {
    if (i > 0) joined_classpath.append(separator);
    joined_classpath.append(classpath[i]);
  }
  std::string words = quote_shell_word(java_path);
  for (const std::string& argument : masked_arguments(arguments)) {
    words.push_back(' ');
    words.append(quote_shell_word(argument));
  }
  return "set CLASSPATH=\"" + joined_classpath + "\" && " + words;
}

}  // namespace olvex::launch
