#pragma once
// The form-decoded pairs of a request target's query or of a form body, as the fakes see the
// launcher's requests.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olvex::test::http {

// The pairs of "a=1&b=2" in their order.
inline std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view form) {
  std::vector<std::pair<std::string, std::string>> pairs;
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
  std::string_view rest = form;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    pairs.emplace_back(decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

inline std::map<std::string, std::string> query_pairs(const std::string& target) {
  std::map<std::string, std::string> pairs;
  const auto question = target.find('?');
  if (question == std::string::npos) return pairs;
  for (auto& [name, value] : form_pairs(std::string_view(target).substr(question + 1))) pairs[name] = std::move(value);
  return pairs;
}

}  // namespace olvex::test::http
