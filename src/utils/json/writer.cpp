/*
 * Appends JSON text to a caller's string while a stack of flag bytes, one per open container,
 * decides where commas and line breaks go. Each scalar is written between before_value(), which
 * puts the separator, and after_value(), which records that something was written. Within an
 * object key() takes over the separator, so before_value() leaves it alone there. The caller has
 * to balance begin and end calls, as the stack is not checked before it is read or popped.
 */
#include "utils/json/writer.hpp"

#include <cmath>

#include "utils/json/number_format.hpp"
#include "utils/json/value.hpp"
#include "utils/json_escape.hpp"

namespace olvex::json {
namespace {

constexpr std::uint8_t kObject = 1;
constexpr std::uint8_t kNotFirst = 2;

}  // namespace

void Writer::new_line() {
  out_ += '\n';
  // Indentation follows the number of open containers: with two open, the line starts with four
  // spaces.
  out_.append(frames_.size() * 2, ' ');
}

void Writer::before_value() {
  // Outside any container no separator is written, so a second top-level value would directly
  // follow the first.
  if (frames_.empty()) return;
  std::uint8_t& top = frames_.back();
  if (top & kObject) return;  // the key has written what goes before the value
  if (top & kNotFirst) out_ += ',';
  top |= kNotFirst;
  if (pretty_) new_line();
}

void Writer::open(char bracket, bool is_object) {
  // Runs before the push, so that the comma and the indentation are those of the parent container.
  before_value();
  out_ += bracket;
  frames_.push_back(is_object ? kObject : 0);
  has_value_ = false;
}

void Writer::close(char bracket) {
  // Popped first, so that the closing bracket is indented at the parent's level.
  frames_.pop_back();
  // has_value_ is cleared by open(), so an empty container closes on the same line. For [[]] the
  // inner pair stays together, then after_value() sets the flag and the outer bracket gets its own
  // line.
  if (pretty_ && has_value_) new_line();
  out_ += bracket;
  after_value();
}

void Writer::begin_array() { open('[', false); }
void Writer::end_array() { close(']'); }
void Writer::begin_object() { open('{', true); }
void Writer::end_object() { close('}'); }

void Writer::key(std::string_view name) {
  // Requires an open object, because back() on an empty stack is undefined.
  std::uint8_t& top = frames_.back();
  if (top & kNotFirst) out_ += ',';
  top |= kNotFirst;
  if (pretty_) new_line();
  utils::append_json_string(out_, name);
  if (pretty_) {
    out_ += ": ";
  } else {
    out_ += ':';
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
  after_value();
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  after_value();
}

void Writer::u64(std::uint64_t value) {
  before_value();
  char buf[kNumberBufferSize];
  out_.append(buf, format_u64(value, buf));
  after_value();
}

void Writer::i64(std::int64_t value) {
  before_value();
  char buf[kNumberBufferSize];
  out_.append(buf, format_i64(value, buf));
  after_value();
}

void Writer::u128(unsigned __int128 value) {
  before_value();
  char buf[kNumberBufferSize];
  out_.append(buf, format_u128(value, buf));
  after_value();
}

void Writer::i128(__int128 value) {
  before_value();
  char buf[kNumberBufferSize];
  out_.append(buf, format_i128(value, buf));
  after_value();
}

void Writer::f64(double value) {
  // Decided before before_value() is called, since null() calls it too and a second call would put
  // an extra comma into an array.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  before_value();
  char buf[kNumberBufferSize];
  out_.append(buf, format_f64(value, buf));
  after_value();
}

void Writer::string(std::string_view text) {
  before_value();
  utils::append_json_string(out_, text);
  after_value();
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); return;
    case Value::Kind::Bool: boolean(v.as_bool()); return;
    case Value::Kind::U64: u64(v.as_u64()); return;
    case Value::Kind::I64: i64(v.as_i64()); return;
    case Value::Kind::F64: f64(v.as_f64()); return;
    case Value::Kind::WideInteger: {
      const WideInteger& n = v.as_wide_integer();
      before_value();
      // The sign is stored apart from the magnitude, so it is written by hand and the digits are
      // formatted as unsigned.
      if (n.negative) out_ += '-';
      char buf[kNumberBufferSize];
      out_.append(buf, format_u128(n.magnitude(), buf));
      after_value();
      return;
    }
    case Value::Kind::String: string(v.as_string()); return;
    case Value::Kind::Array:
      begin_array();
      // Recurses once per nesting level, so stack use grows with the depth of the value.
      for (const Value& item : v.as_array()) value(item);
      end_array();
      return;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [name, item] : v.as_object()) {
        key(name);
        value(item);
      }
      end_object();
      return;
  }
}

std::string to_compact_string(const Value& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

std::string to_pretty_string(const Value& value) {
  std::string out;
  Writer(out, Writer::Style::Pretty).value(value);
  return out;
}

}  // namespace olvex::json
