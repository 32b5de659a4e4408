/*
 * Builds the message texts for JSON that parses but does not fit the record being decoded. Each
 * public function composes a sentence from what was found and what was expected, then passes
 * through data_error, which sets category Data and no position. The two "unknown" errors share
 * unknown_name, so their wording stays the same for fields and variants.
 */
#include "utils/json/data_errors.hpp"

#include "utils/debug_quote.hpp"
#include "utils/json/number_format.hpp"

namespace olvex::json {
namespace {

void append_backquoted(std::string& out, std::string_view text) {
  out += '`';
  out += text;
  out += '`';
}

// Expects at least one name; an empty list would leave "one of " with nothing after it, so
// unknown_name handles that case itself.
void append_one_of(std::string& out, std::span<const std::string_view> names) {
  if (names.size() == 1) {
    append_backquoted(out, names[0]);
  } else if (names.size() == 2) {
    append_backquoted(out, names[0]);
    out += " or ";
    append_backquoted(out, names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      append_backquoted(out, names[i]);
    }
  }
}

// `what` is the singular noun and `none` the plural one, used only when nothing is declared:
// "unknown field `x`, there are no fields".
JsonError unknown_name(std::string_view what, std::string_view name,
                       std::span<const std::string_view> expected, std::string_view none) {
  std::string message = "unknown ";
  message += what;
  message += ' ';
  append_backquoted(message, name);
  if (expected.empty()) {
    message += ", there are no ";
    message += none;
  } else {
    message += ", expected ";
    append_one_of(message, expected);
  }
  return data_error(std::move(message));
}

}  // namespace

std::string describe(const Unexpected& found) {
  switch (found.kind) {
    case Unexpected::Kind::Null: return "null";
    case Unexpected::Kind::Bool: return found.boolean ? "boolean `true`" : "boolean `false`";
    case Unexpected::Kind::Unsigned: return "integer `" + std::to_string(found.unsigned_value) + "`";
    case Unexpected::Kind::Signed: return "integer `" + std::to_string(found.signed_value) + "`";
    // f64_text needs a finite value and keeps the ".0", so a float 8.0 does not read like the
    // integer 8.
    case Unexpected::Kind::Float: return "floating point `" + f64_text(found.float_value) + "`";
    case Unexpected::Kind::Str: return "string " + utils::debug_quoted(found.text);
    case Unexpected::Kind::Seq: return "sequence";
    case Unexpected::Kind::Map: return "map";
  }
  // Reached only if kind holds a value outside the enumeration; it keeps the function returning a
  // string even then.
  return "null";
}

JsonError data_error(std::string message) {
  return JsonError{JsonErrorCategory::Data, std::move(message), 0, 0};
}

JsonError invalid_type(const Unexpected& found, std::string_view expected) {
  std::string message = "invalid type: ";
  message += describe(found);
  message += ", expected ";
  message += expected;
  return data_error(std::move(message));
}

JsonError invalid_value(const Unexpected& found, std::string_view expected) {
  std::string message = "invalid value: ";
  message += describe(found);
  message += ", expected ";
  message += expected;
  return data_error(std::move(message));
}

JsonError invalid_length(std::size_t length, std::string_view expected) {
  std::string message = "invalid length ";
  message += std::to_string(length);
  message += ", expected ";
  message += expected;
  return data_error(std::move(message));
}

JsonError missing_field(std::string_view key) {
  std::string message = "missing field ";
  append_backquoted(message, key);
  return data_error(std::move(message));
}

JsonError duplicate_field(std::string_view key) {
  std::string message = "duplicate field ";
  append_backquoted(message, key);
  return data_error(std::move(message));
}

JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  return unknown_name("field", key, expected, "fields");
}

JsonError unknown_variant(std::string_view spelling, std::span<const std::string_view> expected) {
  return unknown_name("variant", spelling, expected, "variants");
}

}  // namespace olvex::json
