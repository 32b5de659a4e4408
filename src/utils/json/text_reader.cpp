/*
 * Reads JSON text with one cursor, index_, that moves forward over data_. Callers pull values one
 * at a time: a begin call opens a container and hands out a Frame, next_element or next_key steps
 * through it, and finish closes it and gives back the nesting level. parse_value_at uses the same
 * steps to build a Value tree, while skip_value checks a value without building it. Failures take
 * line and column from the cursor as it stands, so the order of advancing and failing matters.
 * Strings with escapes live in scratch_ until the next string is read.
 */
#include "utils/json/text_reader.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "utils/json/data_errors.hpp"
#include "utils/json/value.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::json {
namespace {

using Cat = JsonErrorCategory;

// The four EOF texts go out with category Eof and the others with Syntax, so a caller can tell
// cut-off text from malformed text.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The limits of the 128-bit integers, which std::numeric_limits does not know in strict mode.
template <class Int>
constexpr Int int128_max() {
  // All bits set is the unsigned maximum; shifting it right by one clears the sign bit and gives
  // the signed one, as 255 >> 1 = 127 would in 8 bits.
  if constexpr (std::is_same_v<Int, unsigned __int128>) return ~static_cast<unsigned __int128>(0);
  else return static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
}
template <class Int>
constexpr Int int128_min() {
  // Goes through the maximum because the minimum's own magnitude does not fit the signed type:
  // -127 - 1 = -128 in 8 bits.
  if constexpr (std::is_same_v<Int, unsigned __int128>) return 0;
  else return -int128_max<__int128>() - 1;
}

bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool is_white_space(unsigned char c) noexcept { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number the reader took as a float: a plain integer among them (digits, perhaps a minus,
// no fraction or exponent) that lies beyond 64 bits but within 128 bits of magnitude keeps its
// digits as a wide integer; anything else stays the float.
Value float_or_wide_integer(std::string_view text, double value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // The largest 128-bit value, 2^128 - 1, has 39 digits, so longer text cannot fit.
  if (text.empty() || text.size() > 39) return Value(value);
  unsigned __int128 magnitude = 0;
  for (const char c : text) {
    if (!is_digit(static_cast<unsigned char>(c))) return Value(value);
    const int digit = c - '0';
    // Tested before multiplying, since unsigned overflow would wrap silently: magnitude * 10 +
    // digit fits exactly when magnitude <= (max - digit) / 10.
    if (magnitude > (int128_max<unsigned __int128>() - digit) / 10) return Value(value);
    magnitude = magnitude * 10 + digit;
  }
  // -0 is the float -0.0, as the number reader gives it.
  if (magnitude == 0) return Value(value);
  // Upper 64 bits first, then the lower ones, with the sign apart. -9223372036854775809 fits no
  // i64 and gives 0, 9223372036854775809 and true.
  return Value(WideInteger{static_cast<std::uint64_t>(magnitude >> 64), static_cast<std::uint64_t>(magnitude), negative});
}

}  // namespace

// ---- positions and failures --------------------------------------------------------------

JsonError TextReader::error_at(std::size_t index, Cat category, std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (data_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{category, std::string(message), line, index - line_start};
}

// For failures found after the offending byte was taken: the column includes the last byte
// consumed.
JsonError TextReader::error(Cat category, std::string_view message) const {
  return error_at(index_, category, message);
}

// For failures seen before the offending byte is taken: it is counted as if read, so both forms
// point at the same byte. At the end of the text the position stays at size_.
JsonError TextReader::peek_error(Cat category, std::string_view message) const {
  return error_at(index_ < size_ ? index_ + 1 : size_, category, message);
}

JsonError TextReader::fix(JsonError e) const {
  if (e.has_position()) return e;
  JsonError positioned = error(e.category, e.message);
  return positioned;
}

// True means data_[index_] may be read; callers rely on this instead of a bounds check of their
// own.
bool TextReader::skip_white_space() noexcept {
  while (index_ < size_ && is_white_space(static_cast<unsigned char>(data_[index_]))) ++index_;
  return index_ < size_;
}

Status TextReader::end() {
  if (skip_white_space()) return utils::fail(peek_error(Cat::Syntax, kTrailingCharacters));
  return utils::ok;
}

// The counter drops before the test, so a remaining depth of 1 already refuses the next bracket.
// finish or finish_enum raises it again; a container closed without either would leave less depth
// for its later siblings.
Status TextReader::enter() {
  if (--remaining_depth_ == 0) return utils::fail(peek_error(Cat::Syntax, kRecursionLimit));
  ++index_;
  return utils::ok;
}

// The caller has consumed the first letter. What follows the word is not looked at: "nullx" passes
// here and the x is left for the next step to refuse.
Status TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == size_) return utils::fail(error(Cat::Eof, kEofValue));
    if (data_[index_++] != expected) return utils::fail(error(Cat::Syntax, kExpectedIdent));
  }
  return utils::ok;
}

// Reads the value where a different kind was wanted, so that the failure can say what stood
// there; syntax errors inside that value win over the type failure.
JsonError TextReader::peek_invalid_type(std::string_view expected) {
  JsonError found;
  const unsigned char c = peek_or_null();
  switch (c) {
    case 'n':
      ++index_;
      if (auto s = parse_ident("ull"); !s) return std::move(s).error();
      found = invalid_type(Unexpected::null(), expected);
      break;
    case 't':
      ++index_;
      if (auto s = parse_ident("rue"); !s) return std::move(s).error();
      found = invalid_type(Unexpected::of_bool(true), expected);
      break;
    case 'f':
      ++index_;
      if (auto s = parse_ident("alse"); !s) return std::move(s).error();
      found = invalid_type(Unexpected::of_bool(false), expected);
      break;
    case '-': {
      const std::size_t start = index_++;
      auto n = parse_number(false, start);
      if (!n) return std::move(n).error();
      found = invalid_type(n->unexpected(), expected);
      break;
    }
    case '"': {
      ++index_;
      auto s = parse_str();
      if (!s) return std::move(s).error();
      // The view may lie in scratch_; the message is composed before another string can overwrite
      // it.
      found = invalid_type(Unexpected::of_str(*s), expected);
      break;
    }
    case '[': found = invalid_type(Unexpected::seq(), expected); break;
    case '{': found = invalid_type(Unexpected::map(), expected); break;
    default:
      if (is_digit(c)) {
        auto n = parse_number(true, index_);
        if (!n) return std::move(n).error();
        found = invalid_type(n->unexpected(), expected);
        break;
      }
      // Nothing here starts a value, so this is a syntax error that already has its position and
      // does not pass through fix.
      return peek_error(Cat::Syntax, kExpectedValue);
  }
  return fix(std::move(found));
}

// ---- scalars -----------------------------------------------------------------------------

JsonResult<bool> TextReader::boolean(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  switch (data_[index_]) {
    case 't':
      ++index_;
      OLVEX_CHECK(parse_ident("rue"));
      return true;
    case 'f':
      ++index_;
      OLVEX_CHECK(parse_ident("alse"));
      return false;
    default: return utils::fail(peek_invalid_type(expected));
  }
}

JsonResult<Number> TextReader::number(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  const unsigned char c = static_cast<unsigned char>(data_[index_]);
  if (c == '-') {
    const std::size_t start = index_++;
    return parse_number(false, start);
  }
  if (is_digit(c)) return parse_number(true, index_);
  return utils::fail(peek_invalid_type(expected));
}

// The digits of a 128-bit integer; a fraction or exponent is left for whatever reads next.
template <class Int>
JsonResult<Int> TextReader::scan_integer128(bool negative) {
  // The byte is taken even when it is no digit, so that error() points at it; at the end of the
  // text the cursor stays put.
  const unsigned char first = peek_or_null();
  if (index_ < size_) ++index_;
  if (first == '0') {
    if (is_digit(peek_or_null())) return utils::fail(peek_error(Cat::Syntax, kInvalidNumber));
    return Int(0);
  }
  if (first < '1' || first > '9') return utils::fail(error(Cat::Syntax, kInvalidNumber));
  // Accumulated towards the sign so that the most negative value fits.
  Int value = negative ? -Int(first - '0') : Int(first - '0');
  bool overflow = false;
  while (is_digit(peek_or_null())) {
    const int digit = data_[index_++] - '0';
    // Digits after an overflow are still consumed, so the error stands at the end of the number.
    if (overflow) continue;
    if (negative) {
      // Division rounds towards zero, which makes the bound exact. In 8 bits with value -12, the
      // digit 8 gives (-128 + 8) / 10 = -12, so -128 fits; the digit 9 gives -11 and overflows.
      if (value < (int128_min<Int>() + digit) / 10) overflow = true;
      else value = value * 10 - digit;
    } else {
      if (value > (int128_max<Int>() - digit) / 10) overflow = true;
      else value = value * 10 + digit;
    }
  }
  if (overflow) return utils::fail(error(Cat::Syntax, kNumberOutOfRange));
  return value;
}

// Any minus is refused as out of range, "-0" included. Here and in i128 the expected text goes
// unused: a value that is no number fails as "invalid number", not as a type failure.
JsonResult<unsigned __int128> TextReader::u128(std::string_view) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  if (data_[index_] == '-') return utils::fail(peek_error(Cat::Syntax, kNumberOutOfRange));
  return scan_integer128<unsigned __int128>(false);
}

JsonResult<__int128> TextReader::i128(std::string_view) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  bool negative = false;
  if (data_[index_] == '-') {
    ++index_;
    negative = true;
  }
  return scan_integer128<__int128>(negative);
}

// The view points into the input, or into scratch_ when the string has escapes, and in that case
// lasts only until the next string is read.
JsonResult<std::string_view> TextReader::string(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  if (data_[index_] != '"') return utils::fail(peek_invalid_type(expected));
  ++index_;
  return parse_str();
}

// Only a leading 'n' commits to null. Otherwise, and also at the end of the text, nothing but
// blanks is consumed and the answer is false, which leaves the value or the EOF error to the next
// read.
JsonResult<bool> TextReader::null_for_option() {
  if (skip_white_space() && data_[index_] == 'n') {
    ++index_;
    OLVEX_CHECK(parse_ident("ull"));
    return true;
  }
  return false;
}

Status TextReader::unit(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  if (data_[index_] != 'n') return utils::fail(peek_invalid_type(expected));
  ++index_;
  return parse_ident("ull");
}

// ---- numbers -----------------------------------------------------------------------------

// `index_` stands on the first digit (after a '-'); `start` is where the number's text begins.
JsonResult<Number> TextReader::parse_number(bool positive, std::size_t start) {
  if (index_ == size_) return utils::fail(error(Cat::Eof, kEofValue));
  const unsigned char first = static_cast<unsigned char>(data_[index_++]);
  std::uint64_t significand = 0;
  bool exact = true;      // the integer part still fits the u64
  bool all_zero = true;   // every significant digit so far is a zero
  int integer_digits = 0; // significant digits before the point, for range decisions
  if (first == '0') {
    if (is_digit(peek_or_null())) return utils::fail(peek_error(Cat::Syntax, kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    all_zero = false;
    integer_digits = 1;
    while (is_digit(peek_or_null())) {
      const std::uint64_t digit = data_[index_++] - '0';
      ++integer_digits;
      if (exact) {
        // 18446744073709551615 still fits: before its last digit the significand is
        // 1844674407370955161, equal to (max - 5) / 10. With a last digit of 6 the bound drops by
        // one and the number becomes a float.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) exact = false;
        else significand = significand * 10 + digit;
      }
    }
  } else {
    return utils::fail(error(Cat::Syntax, kInvalidNumber));
  }

  // An integer too long for the u64 goes the float way even without a point; parse_value_at may
  // still recover its digits through float_or_wide_integer.
  bool is_float = !exact;
  int leading_fraction_zeros = 0;
  if (peek_or_null() == '.') {
    is_float = true;
    ++index_;
    bool any = false;
    while (is_digit(peek_or_null())) {
      const char d = data_[index_++];
      if (d != '0') {
        all_zero = false;
      } else if (all_zero) {
        // Zeros between the point and the first nonzero digit: 0.001 gives 2.
        ++leading_fraction_zeros;
      }
      any = true;
    }
    // A point needs a digit after it: "1.x" is malformed, while "1." at the end of the text counts
    // as cut off.
    if (!any) {
      if (index_ < size_) return utils::fail(peek_error(Cat::Syntax, kInvalidNumber));
      return utils::fail(peek_error(Cat::Eof, kEofValue));
    }
  }
  int exponent = 0;
  if (const unsigned char e = peek_or_null(); e == 'e' || e == 'E') {
    is_float = true;
    ++index_;
    bool positive_exp = true;
    if (peek_or_null() == '+') {
      ++index_;
    } else if (peek_or_null() == '-') {
      ++index_;
      positive_exp = false;
    }
    if (index_ == size_) return utils::fail(error(Cat::Eof, kEofValue));
    const unsigned char d0 = static_cast<unsigned char>(data_[index_++]);
    if (!is_digit(d0)) return utils::fail(error(Cat::Syntax, kInvalidNumber));
    int exp = d0 - '0';
    bool exp_overflow = false;
    while (is_digit(peek_or_null())) {
      const int digit = data_[index_++] - '0';
      if (exp > (std::numeric_limits<int>::max() - digit) / 10) {
        // An exponent beyond 32 bits: infinity is refused, anything tiny is zero.
        if (!all_zero && positive_exp) return utils::fail(error(Cat::Syntax, kNumberOutOfRange));
        while (is_digit(peek_or_null())) ++index_;
        exp_overflow = true;
        break;
      }
      exp = exp * 10 + digit;
    }
    // What is left here is a zero significand or a hugely negative exponent; both read as zero
    // with the sign kept.
    if (exp_overflow) return Number::of_f64(positive ? 0.0 : -0.0);
    exponent = positive_exp ? exp : -exp;
  }

  if (!is_float) {
    if (positive) return Number::of_u64(significand);
    // An integer has no negative zero, so "-0" becomes a float to keep its sign.
    if (significand == 0) return Number::of_f64(-0.0);
    // The + 1 admits 9223372036854775808, the magnitude of the smallest i64. 0 - significand wraps
    // in unsigned arithmetic to the right bit pattern, where negating a signed value of that size
    // would overflow.
    if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return Number::of_i64(static_cast<std::int64_t>(0 - significand));
    }
    return Number::of_f64(-static_cast<double>(significand));
  }

  double value = 0;
  // Reads from start, so the sign is included. On a range error std::from_chars leaves value
  // unchanged and does not say in which direction the number was out of range.
  const auto res = std::from_chars(data_ + start, data_ + index_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Where the point of the first significant digit lies decides between too large and
    // too small; the latter reads as zero.
    const long long magnitude = all_zero ? 0
                                         : static_cast<long long>(exponent) +
                                               (integer_digits > 0 ? integer_digits : -leading_fraction_zeros);
    // 1e400 gives 400 + 1 = 401 and is refused; 0.001e-400 gives -400 - 2 = -402 and reads as
    // zero.
    if (magnitude > 0) return utils::fail(error(Cat::Syntax, kNumberOutOfRange));
    value = positive ? 0.0 : -0.0;
  }
  return Number::of_f64(value);
}

// Follows the grammar of parse_number but computes no value, so a skipped 1e999 passes where
// reading it would fail. The caller has already taken any '-'.
Status TextReader::ignore_number() {
  const unsigned char first = peek_or_null();
  if (index_ < size_) ++index_;
  if (first == '0') {
    if (is_digit(peek_or_null())) return utils::fail(peek_error(Cat::Syntax, kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) ++index_;
  } else {
    return utils::fail(error(Cat::Syntax, kInvalidNumber));
  }
  if (peek_or_null() == '.') {
    ++index_;
    bool any = false;
    while (is_digit(peek_or_null())) {
      ++index_;
      any = true;
    }
    if (!any) return utils::fail(peek_error(Cat::Syntax, kInvalidNumber));
  }
  if (const unsigned char e = peek_or_null(); e == 'e' || e == 'E') {
    ++index_;
    if (peek_or_null() == '+' || peek_or_null() == '-') ++index_;
    const unsigned char d0 = peek_or_null();
    if (index_ < size_) ++index_;
    if (!is_digit(d0)) return utils::fail(error(Cat::Syntax, kInvalidNumber));
    while (is_digit(peek_or_null())) ++index_;
  }
  return utils::ok;
}

// ---- strings -----------------------------------------------------------------------------

// `index_` stands after the opening quote.
JsonResult<std::string_view> TextReader::parse_str() {
  scratch_.clear();
  // Marks the start of the plain run not yet copied; a string without escapes is returned straight
  // from the input.
  std::size_t start = index_;
  bool escaped = false;
  bool non_ascii = false;
  for (;;) {
    // Eight bytes at a time while none of them ends the plain run; the byte loop then finds
    // the one that does.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    while (size_ - index_ >= 8) {
      std::uint64_t word;
      // Copied because the address need not be aligned for a 64-bit read.
      std::memcpy(&word, data_ + index_, sizeof word);
      const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
      // XOR turns each byte sought into zero, and each term then raises the high bit of a matching
      // byte; the last one does so for bytes below 0x20. A borrow may also mark bytes above a real
      // match, so the result tells only whether the word holds a stop, not where.
      const std::uint64_t stops =
          zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) | ((word - kOnes * 0x20) & ~word & kHighs);
      if (stops != 0) break;
      non_ascii |= (word & kHighs) != 0;
      index_ += 8;
    }
    while (index_ < size_) {
      const unsigned char c = static_cast<unsigned char>(data_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      non_ascii |= c >= 0x80;
      ++index_;
    }
    if (index_ == size_) return utils::fail(error(Cat::Eof, kEofString));
    const char c = data_[index_];
    if (c == '"') {
      std::string_view result;
      if (!escaped) {
        result = std::string_view(data_ + start, index_ - start);
      } else {
        scratch_.append(data_ + start, index_ - start);
        result = scratch_;
      }
      ++index_;
      // Pure ASCII is valid already, so the check runs only when a raw byte of 0x80 or above was
      // seen. Escapes need none, as surrogates are paired before they are encoded.
      if (non_ascii && !utils::is_valid_utf8(result)) return utils::fail(error(Cat::Syntax, kInvalidCodePoint));
      return result;
    }
    if (c == '\\') {
      // The run before the escape must be in scratch_ before parse_escape appends to it. For a\nb,
      // "a" is copied, the line feed is added, and start moves to the b.
      scratch_.append(data_ + start, index_ - start);
      ++index_;
      OLVEX_CHECK(parse_escape());
      escaped = true;
      start = index_;
      continue;
    }
    // The control byte is consumed first so that error() counts it in the column.
    ++index_;
    return utils::fail(error(Cat::Syntax, kControlCharacter));
  }
}

JsonResult<std::uint16_t> TextReader::decode_hex_escape() {
  // Fewer than four bytes left counts as a cut-off string, even if one of them is a quote; the
  // cursor goes to the end so that the error points there.
  if (size_ - index_ < 4) {
    index_ = size_;
    return utils::fail(error(Cat::Eof, kEofString));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(static_cast<unsigned char>(data_[index_++]));
    if (v < 0) return utils::fail(error(Cat::Syntax, kInvalidEscape));
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

Status TextReader::parse_escape() {
  if (index_ == size_) return utils::fail(error(Cat::Eof, kEofString));
  switch (data_[index_++]) {
    case '"': scratch_ += '"'; break;
    case '\\': scratch_ += '\\'; break;
    case '/': scratch_ += '/'; break;
    case 'b': scratch_ += '\b'; break;
    case 'f': scratch_ += '\f'; break;
    case 'n': scratch_ += '\n'; break;
    case 'r': scratch_ += '\r'; break;
    case 't': scratch_ += '\t'; break;
    case 'u': return parse_unicode_escape();
    default: return utils::fail(error(Cat::Syntax, kInvalidEscape));
  }
  return utils::ok;
}

Status TextReader::parse_unicode_escape() {
  OLVEX_TRY(const std::uint16_t n1, decode_hex_escape());
  // A unit from DC00 to DFFF is the second half of a pair and cannot stand first.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return utils::fail(error(Cat::Syntax, kLoneSurrogate));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    utils::append_utf8(scratch_, n1);
    return utils::ok;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (index_ == size_) return utils::fail(error(Cat::Eof, kEofString));
    if (data_[index_++] != expected) return utils::fail(error(Cat::Syntax, kUnexpectedEndOfHex));
  }
  OLVEX_TRY(const std::uint16_t n2, decode_hex_escape());
  if (n2 < 0xDC00 || n2 > 0xDFFF) return utils::fail(error(Cat::Syntax, kLoneSurrogate));
  // Each half carries ten bits of the code point less 0x10000. D83D and DE00 give 0x3D << 10 |
  // 0x200 = 0xF600, plus 0x10000 is U+1F600.
  utils::append_utf8(scratch_, ((static_cast<std::uint32_t>(n1) - 0xD800) << 10 | (n2 - 0xDC00u)) + 0x10000);
  return utils::ok;
}

Status TextReader::ignore_escape() {
  if (index_ == size_) return utils::fail(error(Cat::Eof, kEofString));
  switch (data_[index_++]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return utils::ok;
    case 'u': {
      OLVEX_TRY([[maybe_unused]] const std::uint16_t n, decode_hex_escape());
      return utils::ok;
    }
    default: return utils::fail(error(Cat::Syntax, kInvalidEscape));
  }
}

// A skipped string is checked like a read one, except that escapes are only scanned (a lone
// surrogate passes) and a control character is reported where it stands.
Status TextReader::ignore_str() {
  const std::size_t start = index_;
  bool non_ascii = false;
  for (;;) {
    while (index_ < size_) {
      const unsigned char c = static_cast<unsigned char>(data_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      non_ascii |= c >= 0x80;
      ++index_;
    }
    if (index_ == size_) return utils::fail(error(Cat::Eof, kEofString));
    const char c = data_[index_];
    if (c == '"') {
      ++index_;
      // The raw text is checked without its closing quote; escapes are still in it, but they are
      // ASCII and do not change the outcome.
      if (non_ascii && !utils::is_valid_utf8(std::string_view(data_ + start, index_ - 1 - start))) {
        return utils::fail(error(Cat::Syntax, kInvalidCodePoint));
      }
      return utils::ok;
    }
    if (c == '\\') {
      ++index_;
      OLVEX_CHECK(ignore_escape());
      continue;
    }
    return utils::fail(error(Cat::Syntax, kControlCharacter));
  }
}

// ---- containers --------------------------------------------------------------------------

JsonResult<TextReader::Frame> TextReader::begin_seq(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  if (data_[index_] != '[') return utils::fail(peek_invalid_type(expected));
  OLVEX_CHECK(enter());
  // The first flag starts true so that no comma is wanted before the first element; is_map tells
  // finish which bracket to look for.
  return Frame{true, false};
}

JsonResult<TextReader::Frame> TextReader::begin_map(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  if (data_[index_] != '{') return utils::fail(peek_invalid_type(expected));
  OLVEX_CHECK(enter());
  return Frame{true, true};
}

JsonResult<TextReader::Frame> TextReader::begin_struct(std::string_view expected) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  const char c = data_[index_];
  if (c != '[' && c != '{') return utils::fail(peek_invalid_type(expected));
  OLVEX_CHECK(enter());
  // A struct may come as an object or as an array; is_map records which, so the caller knows
  // whether to step with next_key or next_element.
  return Frame{true, c == '{'};
}

JsonResult<bool> TextReader::to_next_member(Frame& frame, char close, std::string_view eof,
                                            std::string_view expected_comma) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, eof));
  // The closing bracket is left unread because finish consumes it.
  if (data_[index_] == close) return false;
  if (!frame.first) {
    if (data_[index_] != ',') return utils::fail(peek_error(Cat::Syntax, expected_comma));
    ++index_;
    if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
    // Catches "[1,]" here, before a caller tries to read the bracket as a value.
    if (data_[index_] == close) return utils::fail(peek_error(Cat::Syntax, kTrailingComma));
  }
  frame.first = false;
  return true;
}

JsonResult<bool> TextReader::next_element(Frame& frame) {
  return to_next_member(frame, ']', kEofList, kExpectedListCommaOrEnd);
}

JsonResult<bool> TextReader::next_key(Frame& frame, std::string_view& key) {
  OLVEX_TRY(const bool more, to_next_member(frame, '}', kEofObject, kExpectedObjectCommaOrEnd));
  if (!more) return false;
  if (data_[index_] != '"') return utils::fail(peek_error(Cat::Syntax, kKeyMustBeString));
  ++index_;
  // key may point into scratch_, so it must be used or copied before another string is read, those
  // in the member's own value included.
  OLVEX_TRY(key, parse_str());
  return true;
}

Status TextReader::object_colon() {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofObject));
  if (data_[index_] != ':') return utils::fail(peek_error(Cat::Syntax, kExpectedColon));
  ++index_;
  return utils::ok;
}

Status TextReader::begin_value(Frame&) { return object_colon(); }

// Something other than ']' stands here when the walk stopped early, by a failure or because the
// caller wanted fewer elements: "[1,2]" left after the 1 ends in "trailing characters".
Status TextReader::end_seq() {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofList));
  const char c = data_[index_];
  if (c == ']') {
    ++index_;
    return utils::ok;
  }
  if (c == ',') {
    ++index_;
    if (skip_white_space() && data_[index_] == ']') return utils::fail(peek_error(Cat::Syntax, kTrailingComma));
  }
  return utils::fail(peek_error(Cat::Syntax, kTrailingCharacters));
}

Status TextReader::end_map() {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofObject));
  const char c = data_[index_];
  if (c == '}') {
    ++index_;
    return utils::ok;
  }
  // Unlike end_seq, this reports a comma as trailing whatever follows it.
  if (c == ',') return utils::fail(peek_error(Cat::Syntax, kTrailingComma));
  return utils::fail(peek_error(Cat::Syntax, kTrailingCharacters));
}

// The closing bracket is looked for even when the walk failed, and a failure without a
// position then takes the place reached: a missing field is reported after the '}', an
// unknown one where the reader stopped after its key.
Status TextReader::finish(Frame& frame, Status walked) {
  Status closed = frame.is_map ? end_map() : end_seq();
  // Undoes enter on failures too, so the depth stays matched to the open brackets.
  ++remaining_depth_;
  if (!walked) return utils::fail(fix(std::move(walked).error()));
  return closed;
}

// ---- enumerations ------------------------------------------------------------------------

JsonResult<TextReader::Frame> TextReader::begin_enum() {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  const char c = data_[index_];
  // A variant comes as "name" or as {"name": null}. Only the object form takes a nesting level,
  // and finish_enum tells the two apart by is_map. In the string form the quote is left for
  // variant_name to read.
  if (c == '{') {
    OLVEX_CHECK(enter());
    return Frame{true, true};
  }
  if (c == '"') return Frame{true, false};
  return utils::fail(peek_error(Cat::Syntax, kExpectedValue));
}

JsonResult<std::string_view> TextReader::variant_name(Frame&) { return string("variant identifier"); }

Status TextReader::finish_enum(Frame& frame) {
  if (!frame.is_map) return utils::ok;
  OLVEX_CHECK(object_colon());
  OLVEX_CHECK(unit("unit"));
  ++remaining_depth_;
  if (!skip_white_space()) return utils::fail(error(Cat::Eof, kEofObject));
  if (data_[index_] != '}') return utils::fail(error(Cat::Syntax, kExpectedValue));
  ++index_;
  return utils::ok;
}

// ---- any value ---------------------------------------------------------------------------

// Walks the value with an explicit stack of open brackets, so skipping is not bounded by the
// nesting limit of reading and cannot exhaust the call stack.
Status TextReader::skip_value() {
  // An earlier skip that failed may have left brackets behind.
  skip_stack_.clear();
  for (;;) {
    if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
    const unsigned char c = static_cast<unsigned char>(data_[index_]);
    char opened = 0;
    switch (c) {
      case 'n': ++index_; OLVEX_CHECK(parse_ident("ull")); break;
      case 't': ++index_; OLVEX_CHECK(parse_ident("rue")); break;
      case 'f': ++index_; OLVEX_CHECK(parse_ident("alse")); break;
      case '-': ++index_; OLVEX_CHECK(ignore_number()); break;
      case '"': ++index_; OLVEX_CHECK(ignore_str()); break;
      case '[': case '{': ++index_; opened = static_cast<char>(c); break;
      default:
        if (is_digit(c)) {
          OLVEX_CHECK(ignore_number());
          break;
        }
        return utils::fail(peek_error(Cat::Syntax, kExpectedValue));
    }
    // The innermost open container is held in frame while the byte after a value is judged, and
    // pushed back before its next value. accept_comma is false right after an opening bracket,
    // where a comma would have no value before it.
    char frame;
    bool accept_comma;
    if (opened != 0) {
      frame = opened;
      accept_comma = false;
    } else if (!skip_stack_.empty()) {
      frame = skip_stack_.back();
      skip_stack_.pop_back();
      accept_comma = true;
    } else {
      return utils::ok;
    }
    // Close every container that ends here; stop at the next element or member.
    for (;;) {
      if (!skip_white_space()) {
        return utils::fail(peek_error(Cat::Eof, frame == '[' ? kEofList : kEofObject));
      }
      const char next = data_[index_];
      if (next == ',' && accept_comma) {
        ++index_;
        break;
      }
      if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
        ++index_;
        // In [1,{"a":2}] the '}' closes the object, '[' comes off the stack, and the ']' then
        // closes the array with the stack empty, which ends the skip.
        if (skip_stack_.empty()) return utils::ok;
        frame = skip_stack_.back();
        skip_stack_.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return utils::fail(peek_error(Cat::Syntax, frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
      }
      break;
    }
    // Key and colon are read here, so the top of the loop meets only values. A trailing comma
    // therefore fails as "key must be a string" in an object and as "expected value" in an array.
    if (frame == '{') {
      if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofObject));
      if (data_[index_] != '"') return utils::fail(peek_error(Cat::Syntax, kKeyMustBeString));
      ++index_;
      OLVEX_CHECK(ignore_str());
      if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofObject));
      if (data_[index_] != ':') return utils::fail(peek_error(Cat::Syntax, kExpectedColon));
      ++index_;
    }
    skip_stack_.push_back(frame);
  }
}

Status TextReader::parse_value(Value& out) { return parse_value_at(out); }

// out is assigned only once the value is complete, so a failed read leaves it as it was. The
// recursion is bounded by enter.
Status TextReader::parse_value_at(Value& out) {
  if (!skip_white_space()) return utils::fail(peek_error(Cat::Eof, kEofValue));
  const unsigned char c = static_cast<unsigned char>(data_[index_]);
  switch (c) {
    case 'n': ++index_; OLVEX_CHECK(parse_ident("ull")); out = Value(); return utils::ok;
    case 't': ++index_; OLVEX_CHECK(parse_ident("rue")); out = Value(true); return utils::ok;
    case 'f': ++index_; OLVEX_CHECK(parse_ident("alse")); out = Value(false); return utils::ok;
    case '"': {
      ++index_;
      OLVEX_TRY(const std::string_view s, parse_str());
      out = Value(std::string(s));
      return utils::ok;
    }
    case '[': {
      OLVEX_CHECK(enter());
      Value::Array items;
      Frame frame{true, false};
      // The checks inside return from the lambda, not from the method, so finish still runs after
      // a failure.
      Status walked = [&]() -> Status {
        for (;;) {
          OLVEX_TRY(const bool more, next_element(frame));
          if (!more) return utils::ok;
          // Nested reads grow only their own containers, so the reference to the new element holds
          // until it is filled.
          OLVEX_CHECK(parse_value_at(items.emplace_back()));
        }
      }();
      OLVEX_CHECK(finish(frame, std::move(walked)));
      out = Value(std::move(items));
      return utils::ok;
    }
    case '{': {
      // The bridge reads a request's outer object with a copy of these steps that also notes
      // its id's text (shell/bridge/wire.cpp): a change here goes there too.
      OLVEX_CHECK(enter());
      Value::Object members;
      Frame frame{true, true};
      Status walked = [&]() -> Status {
        std::string_view key;
        for (;;) {
          OLVEX_TRY(const bool more, next_key(frame, key));
          if (!more) return utils::ok;
          // The slot is taken before the value is read, because key may lie in scratch_, which
          // strings in the value overwrite. A repeated key yields its earlier slot, so the last
          // value wins.
          Value& slot = members[key];
          OLVEX_CHECK(object_colon());
          OLVEX_CHECK(parse_value_at(slot));
        }
      }();
      OLVEX_CHECK(finish(frame, std::move(walked)));
      out = Value(std::move(members));
      return utils::ok;
    }
    default:
      if (c == '-' || is_digit(c)) {
        const std::size_t start = index_;
        if (c == '-') ++index_;
        OLVEX_TRY(const Number n, parse_number(c != '-', start));
        switch (n.kind) {
          case Number::Kind::U64: out = Value(n.u); break;
          case Number::Kind::I64: out = Value(n.i); break;
          // The double may have rounded the digits off, so the number's text, sign included, is
          // consulted once more.
          case Number::Kind::F64: out = float_or_wide_integer(std::string_view(data_ + start, index_ - start), n.f); break;
        }
        return utils::ok;
      }
      return utils::fail(peek_error(Cat::Syntax, kExpectedValue));
  }
}

// Succeeds only when the text is one value with nothing but blanks around it. The result holds its
// own copies of strings and keys, so it does not need text to stay alive.
JsonResult<Value> parse(std::string_view text) {
  TextReader reader(text);
  Value value;
  OLVEX_CHECK(reader.parse_value(value));
  OLVEX_CHECK(reader.end());
  return value;
}

}  // namespace olvex::json
