#pragma once
// Reading a record from text or from a parsed value and telling the outcome as one text, so
// the channel record tests can be tables of inputs and exact messages.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::testing {

struct Case {
  std::string_view text;
  std::string_view expected;  // "ok" or the failure's message
};

// The message without the reader's " at line l column c".
inline std::string without_position(std::string message) {
  const std::size_t at = message.rfind(" at line ");
  if (at != std::string::npos) message.resize(at);
  return message;
}

template <class T>
std::string text_outcome(std::string_view text, bool keep_position = false) {
  T out{};
  auto read = codec::decode_text(text, out);
  if (read) return "ok";
  std::string message = read.error().to_string();
  return keep_position ? message : without_position(message);
}

template <class T>
std::string value_outcome(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return "unparsed: " + parsed.error().to_string();
  T out{};
  auto read = codec::decode_value(*parsed, out);
  return read ? "ok" : read.error().to_string();
}

template <class T>
void expect_text_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(text_outcome<T>(c.text), c.expected) << c.text;
}

template <class T>
void expect_value_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(value_outcome<T>(c.text), c.expected) << c.text;
}

template <class T>
T read_ok(std::string_view text) {
  T out{};
  auto read = codec::decode_text(text, out);
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().to_string());
  return out;
}

// Compact and pretty bytes of a record, and both read back to the same record.
template <class T>
void expect_written(const T& record, std::string_view compact, std::string_view pretty = {}) {
  auto c = codec::encode_compact(record);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, compact);
  EXPECT_EQ(read_ok<T>(*c), record);
  auto p = codec::encode_pretty(record);
  ASSERT_TRUE(p);
  if (!pretty.empty()) {
    EXPECT_EQ(*p, pretty);
  }
  EXPECT_EQ(read_ok<T>(*p), record);
  EXPECT_EQ(*codec::encode_compact(read_ok<T>(*p)), compact);
}

}  // namespace olvex::instance::modpack_update::testing
