#pragma once
// The tiny "{}" formatter behind the log macros.
//
// A format string is checked at compile time: every "{}" takes the next argument, "{{" and "}}"
// stand for literal braces, and the number of placeholders must equal the number of arguments.
//
// What an argument prints as, in order of preference:
//   - `log_form(value)` found by argument-dependent lookup: the explicit opt-in for records;
//   - booleans ("true"/"false"), characters, integers, floating-point numbers (shortest text
//     that reads back, never an exponent; "NaN", "inf", "-inf");
//   - strings (anything convertible to std::string_view) and paths (their displayed text);
//   - std::optional<T> as "Some(x)" or "None" (the debug form log lines use for optionals);
//   - `debug_form(value)`, then `to_string(value)`, then `value.to_string()`.
// Anything else does not compile. There is deliberately no operator<< route: a record holding
// a token or password must never print by accident. Such records declare
// `using olvex_secret_tag = void;`, which makes every route except `log_form` a compile error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace olvex::utils::logging {

template <class T>
concept SecretRecord = requires { typename T::olvex_secret_tag; };

namespace detail {

// Counts "{}" placeholders; returns -1 for a stray brace.
constexpr int count_placeholders(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      if (i + 1 < text.size() && text[i + 1] == '{') {
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == '}') {
        ++count;
        ++i;
      } else {
        return -1;
      }
    } else if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
      } else {
        return -1;
      }
    }
  }
  return count;
}

// Not constexpr on purpose: calling it from the consteval constructor is the compile error
// that reports a bad format string.
void format_string_does_not_match_its_arguments();

template <class T>
concept HasLogForm = requires(const T& v) {
  { log_form(v) } -> std::convertible_to<std::string>;
};
template <class T>
concept HasDebugForm = requires(const T& v) {
  { debug_form(v) } -> std::convertible_to<std::string>;
};
template <class T>
concept HasFreeToString = requires(const T& v) {
  { to_string(v) } -> std::convertible_to<std::string>;
};
template <class T>
concept HasMemberToString = requires(const T& v) {
  { v.to_string() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

void append_signed(std::string& out, long long value);
void append_unsigned(std::string& out, unsigned long long value);
void append_double(std::string& out, double value);

}  // namespace detail

// Appends the text of one argument, by the rules at the top of this file.
template <class T>
void append_value(std::string& out, const T& value) {
  if constexpr (detail::HasLogForm<T>) {
    out += log_form(value);
  } else if constexpr (SecretRecord<T>) {
    static_assert(detail::kAlwaysFalse<T>,
                  "a secret-bearing record reaches a log line only through its own log_form");
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    out.push_back(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    detail::append_signed(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    detail::append_unsigned(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    detail::append_double(out, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(value);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    out += value.string();
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      out += "Some(";
      append_value(out, *value);
      out += ')';
    } else {
      out += "None";
    }
  } else if constexpr (detail::HasDebugForm<T>) {
    out += debug_form(value);
  } else if constexpr (detail::HasFreeToString<T>) {
    out += to_string(value);
  } else if constexpr (detail::HasMemberToString<T>) {
    out += value.to_string();
  } else {
    static_assert(detail::kAlwaysFalse<T>,
                  "no log text for this type: give it a log_form, debug_form or to_string");
  }
}

// A format string whose placeholder count has been checked against its arguments.
template <class... Args>
class FormatString {
 public:
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatString(const S& text) : text_(text) {
    if (detail::count_placeholders(text_) != static_cast<int>(sizeof...(Args))) {
      detail::format_string_does_not_match_its_arguments();
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

template <class... Args>
using format_string = FormatString<std::type_identity_t<Args>...>;

namespace detail {

struct ArgRef {
  const void* value;
  void (*append)(std::string&, const void*);
};

template <class T>
void append_erased(std::string& out, const void* value) {
  append_value(out, *static_cast<const T*>(value));
}

std::string format_erased(std::string_view text, const ArgRef* args, std::size_t count);

}  // namespace detail

template <class... Args>
std::string format(format_string<Args...> fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::format_erased(fmt.text(), nullptr, 0);
  } else {
    const detail::ArgRef refs[] = {detail::ArgRef{&args, &detail::append_erased<Args>}...};
    return detail::format_erased(fmt.text(), refs, sizeof...(Args));
  }
}

}  // namespace olvex::utils::logging
