/*
 * Picks a syntax check by a file's extension and runs it on the text. is_well_formed_text chooses
 * between a brace count, a hand-written JSON walk and the toml++ parser; names of other kinds pass
 * unread. The JSON walk builds no values: JsonScan moves one position forward through the text and
 * keeps the open brackets on its own stack, so an object is good for one run.
 */
#include "instance/modpack_update/text/well_formed_text.hpp"

#include <toml++/toml.h>

#include <string>
#include <vector>
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update {

namespace {

std::string lowered_ascii(std::string_view text) { return utils::ascii_lower(text); }

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A syntax walk with an explicit stack, so a deeply nested text cannot exhaust the thread's
// stack; only the accept or refuse answer is wanted.
class JsonScan {
 public:
  explicit JsonScan(std::string_view text) noexcept : text_(text) {}

  // `next` says what may stand at the current position. For {"a":[1]} it goes Value, KeyOrClose,
  // Value, ValueOrClose, AfterValue; both closers then pop and stay in AfterValue, where the empty
  // stack ends the walk.
  bool run() {
    enum class Next { Value, ValueOrClose, KeyOrClose, Key, AfterValue };
    Next next = Next::Value;
    for (;;) {
      skip_space();
      switch (next) {
        case Next::ValueOrClose:
          if (peek() == ']') {
            ++pos_;
            stack_.pop_back();
            next = Next::AfterValue;
            break;
          }
          [[fallthrough]];
        case Next::Value: {
          const char c = peek();
          if (c == '{') {
            ++pos_;
            stack_.push_back('{');
            next = Next::KeyOrClose;
          } else if (c == '[') {
            ++pos_;
            stack_.push_back('[');
            next = Next::ValueOrClose;
          } else {
            if (!scalar()) return false;
            next = Next::AfterValue;
          }
          break;
        }
        case Next::KeyOrClose:
          if (peek() == '}') {
            ++pos_;
            stack_.pop_back();
            next = Next::AfterValue;
            break;
          }
          [[fallthrough]];
        case Next::Key:
          if (peek() != '"' || !string()) return false;
          skip_space();
          if (peek() != ':') return false;
          ++pos_;
          next = Next::Value;
          break;
        case Next::AfterValue: {
          // White space has been skipped by now, so anything left after the outermost value is
          // refused.
          if (stack_.empty()) return pos_ == text_.size();
          const char c = peek();
          const char open = stack_.back();
          if (c == ',') {
            ++pos_;
            // A comma leads to a state that takes no closer, which is how [1,] and {"a":1,} are
            // refused while [] and {} pass.
            next = open == '[' ? Next::Value : Next::Key;
          } else if ((c == ']' && open == '[') || (c == '}' && open == '{')) {
            ++pos_;
            stack_.pop_back();
          } else {
            return false;
          }
          break;
        }
      }
    }
  }

 private:
  // NUL stands for the end. No token begins with it, so a text that breaks off is refused without
  // a separate test.
  char peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const noexcept { return pos_ >= text_.size(); }

  void skip_space() noexcept {
    while (!at_end() && is_json_space(text_[pos_])) ++pos_;
  }

  bool literal(std::string_view word) noexcept {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool scalar() noexcept {
    switch (peek()) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool digits() noexcept {
    const std::size_t start = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // Takes the longest number it can and leaves the rest to run(): in 01 the 0 is a whole number,
  // and the 1 is then refused in AfterValue.
  bool number() noexcept {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  // At the opening quote. Lone surrogate escapes are grammatical, as the RFC's grammar has it.
  bool string() noexcept {
    ++pos_;
    while (!at_end()) {
      // Unsigned, because bytes from 0x80 up would be negative in a signed char and be refused as
      // control characters below.
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_end()) return false;
      const char e = text_[pos_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_end() || !is_hex(text_[pos_])) return false;
          ++pos_;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<char> stack_;
};

}  // namespace

bool is_strict_json(std::string_view text) noexcept {
  try {
    return JsonScan(text).run();
  } catch (...) {  // only the stack's allocation can throw
    return false;
  }
}

bool braces_balanced(std::string_view text) noexcept {
  std::int64_t depth = 0;
  for (const char c : text) {
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 0) {
      // Stops at the first closer without an opener; the total alone would let }{ through, as it
      // also ends at 0.
      return false;
    }
  }
  return depth == 0;
}

// Parse errors become false; other exceptions, such as a failed allocation, reach the caller,
// unlike in is_strict_json.
bool is_toml_document(std::string_view text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

bool is_well_formed_text(std::string_view path, std::string_view text) {
  // The last dot decides: a.json.bak has the kind bak and passes unchecked.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return true;
  const std::string kind = lowered_ascii(path.substr(dot + 1));
  if (kind == "cfg") return braces_balanced(text);
  if (kind == "json") return is_strict_json(text);
  if (kind == "toml") return is_toml_document(text);
  return true;
}

}  // namespace olvex::instance::modpack_update
