#pragma once
// The one way to declare a fieldless enumeration whose variants stand for fixed texts: the
// error-code enumerations of the modules (each variant's upper-snake code becomes the
// OlvexError message) and the small enumerations that log lines print by variant name.
//
// The variants are listed once, as an X-macro, so the enumerators, their declared names and
// their texts cannot drift apart:
//
//   #define OLVEX_RESOURCE_ERRORS(X) X(ParseError, "PARSE_ERROR") X(NetworkError, "NETWORK_ERROR")
//   OLVEX_CODE_ENUM(ResourceError, OLVEX_RESOURCE_ERRORS)
//
// declares `enum class ResourceError : std::uint8_t { ParseError, NetworkError }` and, in the
// same namespace (so argument-dependent lookup finds them):
//   code_text(ResourceError)    -> std::string_view  "PARSE_ERROR"
//   variant_name(ResourceError) -> std::string_view  "ParseError"
//   debug_form(ResourceError)   -> std::string       "ParseError"
//   olvex_message(ResourceError)-> std::string       "PARSE_ERROR" (so it converts to OlvexError)
//   enum_values(ResourceError{}) -> the variants in declaration order
//
// An enumeration that has names but no texts (it only appears in log lines) uses
// OLVEX_NAMED_ENUM with a one-argument list: X(Retry) X(Abort).
//
// Use the macros at namespace scope, inside the namespace of the owning module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#define OLVEX_DETAIL_ENUMERATOR(name, ...) name,
#define OLVEX_DETAIL_ENUM_TEXT(name, text) std::string_view{text},
#define OLVEX_DETAIL_ENUM_NAME(name, ...) std::string_view{#name},
#define OLVEX_DETAIL_ENUM_COUNT(name, ...) +1

// The part shared by both forms: the enumeration, its variant names, debug form and values.
#define OLVEX_DETAIL_ENUM_COMMON(Type, LIST)                                             \
  enum class Type : std::uint8_t { LIST(OLVEX_DETAIL_ENUMERATOR) };                      \
  constexpr std::string_view variant_name(Type value) noexcept {                         \
    constexpr std::string_view names[] = {LIST(OLVEX_DETAIL_ENUM_NAME)};                 \
    const auto index = static_cast<std::size_t>(value);                                  \
    return index < std::size(names) ? names[index] : std::string_view{};                 \
  }                                                                                      \
  inline std::string debug_form(Type value) { return std::string(variant_name(value)); } \
  constexpr auto enum_values(Type) noexcept {                                            \
    using enum Type;                                                                     \
    return std::array<Type, 0 LIST(OLVEX_DETAIL_ENUM_COUNT)>{LIST(OLVEX_DETAIL_ENUMERATOR)}; \
  }

#define OLVEX_NAMED_ENUM(Type, LIST) OLVEX_DETAIL_ENUM_COMMON(Type, LIST)

#define OLVEX_CODE_ENUM(Type, LIST)                                                     \
  OLVEX_DETAIL_ENUM_COMMON(Type, LIST)                                                  \
  constexpr std::string_view code_text(Type value) noexcept {                           \
    constexpr std::string_view texts[] = {LIST(OLVEX_DETAIL_ENUM_TEXT)};                \
    const auto index = static_cast<std::size_t>(value);                                 \
    return index < std::size(texts) ? texts[index] : std::string_view{};                \
  }                                                                                     \
  inline std::string olvex_message(Type value) { return std::string(code_text(value)); }
