/*
 * Builds line-based texts and rewrites chosen lines in them; each line of a result ends in LF.
 */
#include "support/tool_comparison.hpp"

namespace olvex::bench {

std::string numbered_lines(std::size_t count, const std::string& prefix, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = prefix + std::to_string(i);
    // The width leaves out the LF, and longer lines stay whole: "line7" at width 8 becomes
    // "line7...".
    if (line.size() < width) line.append(width - line.size(), '.');
    text += line;
    text += '\n';
  }
  return text;
}

std::string replace_lines(const std::string& text, const std::vector<std::size_t>& at, const std::string& mark) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    // A last line without LF still counts, and gains one in the result.
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  for (const std::size_t i : at) {
    // Indexes past the last line are ignored.
    if (i < lines.size()) lines[i] = mark + std::to_string(i);
  }
  std::string out;
  out.reserve(text.size());
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace olvex::bench
