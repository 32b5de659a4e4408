#pragma once
// Writer: streams JSON text into a std::string, either compact (no white space) or pretty
// (each member and element on its own line, two spaces per level, `"key": value`, empty
// containers as {} and [], no final line break). Separators and indentation are its business;
// the caller only says what comes next:
//
//   std::string out;
//   Writer w(out, Writer::Style::Pretty);
//   w.begin_object();
//   w.key("fontSize");
//   w.u64(100);
//   w.end_object();        // out == "{\n  \"fontSize\": 100\n}"
//
// Strings are escaped the launcher's one way (utils/json_escape.hpp). Non-finite floats are
// written as null. Writing never fails; a caller that finds a value it cannot express (a path
// that is not UTF-8) reports that itself.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>

namespace olvex::json {

class Value;

class Writer {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };

  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), pretty_(style == Style::Pretty) {}

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void u128(unsigned __int128 value);
  void i128(__int128 value);
  void f64(double value);
  void string(std::string_view text);
  void value(const Value& value);

  void begin_array();
  void end_array();
  void begin_object();
  // The next member's key; its value follows with one of the calls above.
  void key(std::string_view name);
  void end_object();

  bool pretty() const noexcept { return pretty_; }
  std::string& buffer() noexcept { return out_; }

 private:
  void before_value();
  void after_value() noexcept { has_value_ = true; }
  void new_line();
  void open(char bracket, bool is_object);
  void close(char bracket);

  std::string& out_;
  bool pretty_;
  bool has_value_ = false;
  // One entry per open container: bit 0 set for an object, bit 1 set once it holds something.
  // Held in place up to kFramesInPlace deep: a writer is made for every event line and task
  // record, and a heap block for each of them was one allocation per line for nothing.
  static constexpr std::size_t kFramesInPlace = 32;
  boost::container::small_vector<std::uint8_t, kFramesInPlace> frames_;
};

}  // namespace olvex::json
