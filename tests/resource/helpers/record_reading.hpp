#pragma once
// Reading a platform record from answer text in the record tests: whether it reads, and the
// record itself (a failure is reported with its text).

#include <gtest/gtest.h>

#include <string>

#include "utils/codec/api.hpp"

namespace olvex::resource::helpers::testing {

template <class T>
bool reads(const std::string& text) {
  T value{};
  return static_cast<bool>(codec::decode_text(text, value));
}

template <class T>
T read(const std::string& text) {
  T value{};
  auto status = codec::decode_text(text, value);
  EXPECT_TRUE(status) << text << ": " << status.error().to_string();
  return value;
}

}  // namespace olvex::resource::helpers::testing
