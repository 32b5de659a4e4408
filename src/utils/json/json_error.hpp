#pragma once
// The error of the JSON kit and of the record codec: a message in the reader's own words and,
// for failures found while reading text, the position where the reader stood.

#include <cstddef>
#include <string>

#include "utils/result.hpp"

namespace olvex::json {

enum class JsonErrorCategory {
  Io,      // the underlying reader failed
  Syntax,  // the text is not JSON
  Data,    // the JSON does not fit the record being decoded
  Eof,     // the text ended before the value did
};

struct JsonError {
  JsonErrorCategory category = JsonErrorCategory::Syntax;
  std::string message;
  std::size_t line = 0;    // 0: no position (errors from a parsed value or from writing)
  std::size_t column = 0;  // bytes after the last line feed before the failure point

  // The message, followed by " at line L column C" when the error has a position.
  std::string to_string() const;

  bool has_position() const noexcept { return line > 0; }
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

inline std::string olvex_message(const JsonError& e) { return e.to_string(); }

// The outcome of every reading and writing step of the kit.
using Status = utils::Result<void, JsonError>;
template <class T>
using JsonResult = utils::Result<T, JsonError>;

}  // namespace olvex::json
