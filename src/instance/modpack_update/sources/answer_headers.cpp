/*
 * Tests header names and values character by character, then applies both tests to a whole map.
 */
#include "instance/modpack_update/sources/answer_headers.hpp"

#include <algorithm>

namespace olvex::instance::modpack_update::sources {

bool is_header_token(std::string_view name) noexcept {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) noexcept {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool answer_headers_valid(const std::map<std::string, std::string>& headers) noexcept {
  // An empty map passes, as an answer may need no headers.
  return std::all_of(headers.begin(), headers.end(),
                     [](const auto& entry) { return is_header_token(entry.first) && is_header_value(entry.second); });
}

}  // namespace olvex::instance::modpack_update::sources
