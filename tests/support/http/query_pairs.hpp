#pragma once
// The form-decoded query pairs of a request target, as the fakes see the launcher's requests.

#include <map>
#include <string>
#include <string_view>

namespace olvex::test::http {

inline std::map<std::string, std::string> query_pairs(const std::string& target) {
  std::map<std::string, std::string> pairs;
  const auto question = target.find('?');
  if (question == std::string::npos) return pairs;
  auto decode = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::string_view rest = std::string_view(target).substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    pairs[decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace olvex::test::http
