#pragma once
// Enumerations written as their spelling strings. Include only in the .cpp that defines one;
// the header uses OLVEX_ENUM_DECLARE.
//
//   OLVEX_ENUM_DEFINE(LauncherVisibility,
//                     variant("startHidden", LauncherVisibility::StartHidden),
//                     variant("runningHidden", LauncherVisibility::RunningHidden),
//                     variant("always", LauncherVisibility::Always));
//   // an unknown spelling reads as Http instead of failing:
//   OLVEX_ENUM_DEFINE_WITH_FALLBACK(ProxyType, ProxyType::Http,
//                                   variant("socks", ProxyType::Socks),
//                                   variant("http", ProxyType::Http));
//
// Reading takes a JSON string, or an object with exactly one member whose key is the spelling
// and whose value is null ({"high": null}). Spellings compare exactly, case included. Without a
// fallback an unknown spelling fails with "unknown variant `x`, expected one of `a`, `b`, `c`".
// Read from a parsed value, another kind fails with "expected string or map", an object with
// zero or several members with "invalid value: map, expected map with a single key"; from
// text both are the reader's "expected value".

#include <array>
#include <optional>
#include <string_view>

#include "utils/codec/codec.hpp"

namespace olvex::codec {

template <class E>
struct EnumVariant {
  std::string_view spelling;
  E value;
};

template <class E, std::size_t N>
struct EnumTable {
  std::array<std::string_view, N> spellings;
  std::array<E, N> values;
  std::optional<E> fallback;

  const std::string_view* spelling_of(E value) const noexcept {
    for (std::size_t i = 0; i < N; ++i) {
      if (values[i] == value) return &spellings[i];
    }
    return nullptr;
  }
};

namespace enum_syntax {
template <class E>
constexpr EnumVariant<E> variant(std::string_view spelling, E value) {
  return {spelling, value};
}
}  // namespace enum_syntax

template <class E, class... V>
constexpr EnumTable<E, sizeof...(V)> make_enum_table(std::optional<E> fallback, V... variants) {
  return {{variants.spelling...}, {variants.value...}, fallback};
}

template <class R, class E, std::size_t N>
json::Status decode_enum(R& r, E& out, const EnumTable<E, N>& table) {
  OLVEX_TRY(auto frame, r.begin_enum());
  OLVEX_TRY(const std::string_view spelling, r.variant_name(frame));
  std::optional<E> value;
  for (std::size_t i = 0; i < N; ++i) {
    if (table.spellings[i] == spelling) {
      value = table.values[i];
      break;
    }
  }
  if (!value) {
    if (!table.fallback) return utils::fail(r.fix(json::unknown_variant(spelling, table.spellings)));
    value = table.fallback;
  }
  OLVEX_CHECK(r.finish_enum(frame));
  out = *value;
  return utils::ok;
}

// A value outside the table (a cast gone wrong) is written as null.
template <class E, std::size_t N>
json::Status encode_enum(json::Writer& w, E value, const EnumTable<E, N>& table) {
  if (const std::string_view* spelling = table.spelling_of(value)) {
    w.string(*spelling);
  } else {
    w.null();
  }
  return utils::ok;
}

template <class E, std::size_t N>
json::Status enum_to_value(E value, json::Value& out, const EnumTable<E, N>& table) {
  const std::string_view* spelling = table.spelling_of(value);
  out = spelling ? json::Value(*spelling) : json::Value();
  return utils::ok;
}

}  // namespace olvex::codec

#define OLVEX_ENUM_DEFINE_TABLE_(Type, Fallback, ...)                                                  \
  [[maybe_unused]] static const auto& olvex_enum_table(::olvex::codec::Tag<Type>) {                    \
    using namespace ::olvex::codec::enum_syntax;                                                       \
    static constexpr auto table = ::olvex::codec::make_enum_table<Type>(Fallback, __VA_ARGS__);        \
    return table;                                                                                      \
  }                                                                                                    \
  ::olvex::json::Status olvex_json_decode(::olvex::json::TextReader& reader, Type& out) {              \
    return ::olvex::codec::decode_enum(reader, out, olvex_enum_table(::olvex::codec::Tag<Type>{}));    \
  }                                                                                                    \
  ::olvex::json::Status olvex_json_decode(::olvex::json::ValueReader& reader, Type& out) {             \
    return ::olvex::codec::decode_enum(reader, out, olvex_enum_table(::olvex::codec::Tag<Type>{}));    \
  }                                                                                                    \
  ::olvex::json::Status olvex_json_encode(::olvex::json::Writer& writer, const Type& in) {             \
    return ::olvex::codec::encode_enum(writer, in, olvex_enum_table(::olvex::codec::Tag<Type>{}));     \
  }                                                                                                    \
  ::olvex::json::Status olvex_json_to_value(const Type& in, ::olvex::json::Value& out) {               \
    return ::olvex::codec::enum_to_value(in, out, olvex_enum_table(::olvex::codec::Tag<Type>{}));      \
  }                                                                                                    \
  static_assert(true, "")

#define OLVEX_ENUM_DEFINE(Type, ...) OLVEX_ENUM_DEFINE_TABLE_(Type, std::optional<Type>(), __VA_ARGS__)
#define OLVEX_ENUM_DEFINE_WITH_FALLBACK(Type, FallbackValue, ...) \
  OLVEX_ENUM_DEFINE_TABLE_(Type, std::optional<Type>(FallbackValue), __VA_ARGS__)
