/*
 * Escapes a text byte by byte into one URL path segment, refusing empty and dot segments first
 * because the loop would pass them unchanged.
 */
#include "utils/url/path_segment.hpp"

namespace olvex::utils::url {

std::optional<std::string> encode_path_segment(std::string_view value) {
  if (value.empty() || value == "." || value == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // Where char is signed, bytes from 0x80 up would be negative and c >> 4 would index outside
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High four bits first: "/" is 0x2F and becomes "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace olvex::utils::url
