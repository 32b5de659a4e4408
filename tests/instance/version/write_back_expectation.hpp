#pragma once
// What a version file written back must look like: the file's own JSON value, key for key and
// in its order, with the members the writers always write but the file lacked (empty values
// only) after the file's own keys.

#include <gtest/gtest.h>

#include <string>

#include "utils/json/value.hpp"

namespace olvex::instance::version::testing {

// A value a writer adds for a member the file did not hold.
inline bool is_empty_default(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::String: return v.as_string().empty();
    case json::Value::Kind::U64: return v.as_u64() == 0;
    case json::Value::Kind::Array: return v.as_array().empty();
    case json::Value::Kind::Object:
      for (const auto& [key, member] : v.as_object()) {
        if (!is_empty_default(member)) return false;
      }
      return true;
    default: return false;
  }
}

// `file` as the write-back `written` must give it; a member added with content fails the
// running test (`where` names it).
inline json::Value expected_write_back(const json::Value& file, const json::Value& written,
                                       const std::string& where = "") {
  if (file.is_object() && written.is_object()) {
    json::Value::Object out;
    for (const auto& [key, member] : file.as_object()) {
      const json::Value* counterpart = written.find(key);
      out.insert_or_assign(key, counterpart != nullptr ? expected_write_back(member, *counterpart, where + "." + key)
                                                       : member);
    }
    for (const auto& [key, member] : written.as_object()) {
      if (file.find(key) != nullptr) continue;
      EXPECT_TRUE(is_empty_default(member)) << where << "." << key << " was added with content";
      out.insert_or_assign(key, member);
    }
    return json::Value(std::move(out));
  }
  if (file.is_array() && written.is_array() && file.as_array().size() == written.as_array().size()) {
    json::Value::Array out;
    for (std::size_t i = 0; i < file.as_array().size(); ++i) {
      out.push_back(expected_write_back(file.as_array()[i], written.as_array()[i], where + "[]"));
    }
    return json::Value(std::move(out));
  }
  return file;
}

}  // namespace olvex::instance::version::testing
