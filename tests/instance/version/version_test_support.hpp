#pragma once
// Reading a record of the version files and writing it back, for tables of cases.

#include <string>
#include <string_view>

#include "utils/codec/api.hpp"

namespace olvex::instance::version::testing {

// The compact text of what `text` reads as, or "error: " and the reader's message.
template <class T>
std::string reread(std::string_view text) {
  T record{};
  auto read = codec::decode_text(text, record);
  if (!read) return "error: " + read.error().to_string();
  return codec::encode_compact(record).value();
}

// The same from a parsed value (repeated keys already resolved, no positions).
template <class T>
std::string reread_value(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return "unparsable: " + value.error().to_string();
  T record{};
  auto read = codec::decode_value(*value, record);
  if (!read) return "error: " + read.error().to_string();
  return codec::encode_compact(record).value();
}

struct RereadCase {
  std::string input;
  std::string expected;  // compact text, or "error: ..." (a prefix is enough for errors)
};

// Errors are compared by prefix, so a case may leave out the position.
inline bool matches(const std::string& actual, const std::string& expected) {
  if (expected.rfind("error: ", 0) == 0) return actual.rfind(expected, 0) == 0;
  return actual == expected;
}

}  // namespace olvex::instance::version::testing
