#pragma once
// The field table of an NBT record and the two things it drives: decoding straight from the
// input and the JSON object the pages receive. Include it only in the .cpp that defines a
// record; headers use record_declare.hpp.
//
//   OLVEX_NBT_RECORD_DEFINE(ItemStack,
//                           field("Id", &ItemStack::id),
//                           field("Slot", &ItemStack::slot),
//                           field("Count", &ItemStack::count));
//
// Decoding a compound: entries are matched to fields by exact, case-sensitive name; an
// unknown name's value is skipped whole; a known name given twice fails with "duplicate field
// `k`"; at the End every unseen field keeps its value-initialised default, or fails with
// "missing field `k`" when declared `Required`. The member type says which tag kinds a field
// takes (bool: Byte; integers: the integer kinds whose value fits, a Byte read by its 8 bits
// for unsigned 8-bit; floats: every numeric kind; std::string: String; json::Value: anything;
// std::vector: a List or an array; std::optional: present when the key is; records:
// Compound). Any failure fails the whole decode.
//
// JSON: an object with every field in table order, absent optionals as null, non-finite
// floats as null.

#include <bitset>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/json/value.hpp"
#include "utils/nbt/any_value.hpp"
#include "utils/nbt/reader.hpp"
#include "utils/nbt/record_declare.hpp"

namespace olvex::nbt {

enum class Presence : std::uint8_t { Defaulted, Required };
inline constexpr Presence Defaulted = Presence::Defaulted;
inline constexpr Presence Required = Presence::Required;

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  Presence presence;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      Presence presence = Defaulted) {
  return {key, member, presence};
}

template <class T>
concept DecodableRecord = requires(Reader& r, T& v) {
  { olvex_nbt_decode(r, v) } -> std::same_as<NbtStatus>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The tag kind a number field names in a type mismatch.
template <class T>
constexpr std::uint8_t natural_kind() {
  if constexpr (std::is_same_v<T, bool> || sizeof(T) == 1) return tag::Byte;
  else if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? tag::Float : tag::Double;
  else if constexpr (sizeof(T) == 2) return tag::Short;
  else if constexpr (sizeof(T) == 4) return tag::Int;
  else return tag::Long;
}

template <class T>
constexpr const char* type_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// An integer payload of any integer kind, widened.
inline NbtResult<std::int64_t> read_integer(Reader& r, std::uint8_t kind) {
  switch (kind) {
    case tag::Byte: { OLVEX_TRY(auto v, r.i8()); return std::int64_t{v}; }
    case tag::Short: { OLVEX_TRY(auto v, r.i16()); return std::int64_t{v}; }
    case tag::Int: { OLVEX_TRY(auto v, r.i32()); return std::int64_t{v}; }
    default: return r.i64();
  }
}

inline bool is_integer_kind(std::uint8_t kind) { return kind >= tag::Byte && kind <= tag::Long; }

template <class T>
NbtStatus decode_value(Reader& r, std::uint8_t kind, T& out);

template <class E>
NbtStatus decode_list(Reader& r, std::uint8_t kind, std::vector<E>& out) {
  std::uint8_t element_kind = 0;
  std::int32_t n = 0;
  switch (kind) {
    case tag::List: {
      OLVEX_TRY(const auto header, r.list_header());
      element_kind = header.element_kind;
      n = header.count;
      break;
    }
    case tag::ByteArray: element_kind = tag::Byte; break;
    case tag::IntArray: element_kind = tag::Int; break;
    case tag::LongArray: element_kind = tag::Long; break;
    default: return utils::fail(utils::NbtError::of_kind(utils::NbtErrorKind::ExpectedSequence));
  }
  if (kind != tag::List) {
    OLVEX_TRY(const std::int32_t count, r.count(element_kind));
    n = count;
  }
  out.clear();
  if (n == 0) return utils::ok;
  if constexpr (DecodableRecord<E>) {
    if (element_kind != tag::Compound) {
      return utils::fail(utils::NbtError::tag_type_mismatch(tag::Compound, element_kind));
    }
  }
  OLVEX_CHECK(r.enter());
  // The count was checked against the bytes left, so the reservation is bounded by the input.
  out.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    E element{};
    OLVEX_CHECK(decode_value(r, element_kind, element));
    out.push_back(std::move(element));
  }
  r.leave();
  return utils::ok;
}

template <class T>
NbtStatus decode_value(Reader& r, std::uint8_t kind, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (kind != tag::Byte) return utils::fail(utils::NbtError::tag_type_mismatch(tag::Byte, kind));
    OLVEX_TRY(const std::int8_t v, r.i8());
    out = v != 0;
  } else if constexpr (std::is_integral_v<T>) {
    if (!is_integer_kind(kind)) return utils::fail(utils::NbtError::tag_type_mismatch(natural_kind<T>(), kind));
    OLVEX_TRY(const std::int64_t v, read_integer(r, kind));
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      if (kind == tag::Byte) {
        out = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
        return utils::ok;
      }
    }
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return utils::fail(invalid_integer(v, type_name<T>()));
    }
    out = static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (kind == tag::Float) {
      OLVEX_TRY(const float v, r.f32());
      out = static_cast<T>(v);
    } else if (kind == tag::Double) {
      OLVEX_TRY(const double v, r.f64());
      out = static_cast<T>(v);
    } else if (is_integer_kind(kind)) {
      OLVEX_TRY(const std::int64_t v, read_integer(r, kind));
      out = static_cast<T>(v);
    } else {
      return utils::fail(utils::NbtError::tag_type_mismatch(natural_kind<T>(), kind));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (kind != tag::String) return utils::fail(utils::NbtError::tag_type_mismatch(tag::String, kind));
    OLVEX_TRY(out, r.text());
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return decode_any(r, kind, out);
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    return decode_text_map(r, kind, out);
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type inner{};
    OLVEX_CHECK(decode_value(r, kind, inner));
    out = std::move(inner);
  } else if constexpr (IsVector<T>::value) {
    return decode_list(r, kind, out);
  } else {
    static_assert(DecodableRecord<T>, "no NBT decoding for this member type");
    if (kind != tag::Compound) return utils::fail(utils::NbtError::tag_type_mismatch(tag::Compound, kind));
    return olvex_nbt_decode(r, out);
  }
  return utils::ok;
}

template <class T>
json::Value json_of(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return json::Value(value);
  } else if constexpr (std::is_integral_v<T>) {
    return json::Value(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return float_json(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return double_json(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return json::Value(value);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    json::Value::Object members;
    for (const auto& [k, v] : value) members.insert_or_assign(k, json::Value(v));
    return json::Value(std::move(members));
  } else if constexpr (IsOptional<T>::value) {
    return value ? json_of(*value) : json::Value(nullptr);
  } else if constexpr (IsVector<T>::value) {
    json::Value::Array items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(json_of(item));
    return json::Value(std::move(items));
  } else {
    return olvex_nbt_to_json(value);
  }
}

// The compound loop over one record's fields; the reader stands at the first entry.
template <class T, class... F>
NbtStatus decode_fields(Reader& r, T& out, const std::tuple<F...>& fields) {
  constexpr std::size_t N = sizeof...(F);
  std::bitset<N> seen;
  OLVEX_CHECK(r.enter());
  while (true) {
    OLVEX_TRY(const std::uint8_t kind, r.kind());
    if (kind == tag::End) break;
    OLVEX_TRY(const std::string name, r.text());
    std::size_t index = N;
    std::apply([&](const auto&... f) {
      std::size_t i = 0;
      ((index == N && f.key == name ? (index = i, ++i) : ++i), ...);
    }, fields);
    if (index == N) {
      OLVEX_CHECK(r.skip(kind));
      continue;
    }
    NbtStatus decoded = utils::ok;
    std::apply([&](const auto&... f) {
      std::size_t i = 0;
      ((i++ == index ? (seen[index] ? (decoded = utils::fail(duplicate_field(f.key)), 0)
                                    : (seen.set(index), decoded = decode_value(r, kind, out.*(f.member)), 0))
                     : 0),
       ...);
    }, fields);
    OLVEX_CHECK(std::move(decoded));
  }
  r.leave();
  NbtStatus complete = utils::ok;
  std::apply([&](const auto&... f) {
    std::size_t i = 0;
    ((complete && !seen[i] && f.presence == Required ? (complete = utils::fail(missing_field(f.key)), ++i) : ++i),
     ...);
  }, fields);
  return complete;
}

template <class T, class... F>
json::Value fields_json(const T& in, const std::tuple<F...>& fields) {
  json::Value::Object members;
  std::apply([&](const auto&... f) { (members.insert_or_assign(std::string(f.key), json_of(in.*(f.member))), ...); },
             fields);
  return json::Value(std::move(members));
}

}  // namespace olvex::nbt

// Defines the decoder and the JSON form of `Type` from its field table; use inside the
// namespace of Type, with `field` from olvex::nbt in scope. A record of an unnamed namespace
// need not use both.
#define OLVEX_NBT_RECORD_DEFINE(Type, ...)                                                  \
  namespace {                                                                               \
  const auto& olvex_nbt_fields_of(const Type*) {                                            \
    static const auto fields = std::make_tuple(__VA_ARGS__);                                \
    return fields;                                                                          \
  }                                                                                         \
  }                                                                                         \
  [[maybe_unused]] ::olvex::nbt::NbtStatus olvex_nbt_decode(::olvex::nbt::Reader& reader, Type& out) { \
    out = Type{};                                                                           \
    return ::olvex::nbt::decode_fields(reader, out, olvex_nbt_fields_of(static_cast<const Type*>(nullptr))); \
  }                                                                                         \
  [[maybe_unused]] ::olvex::json::Value olvex_nbt_to_json(const Type& in) {                 \
    return ::olvex::nbt::fields_json(in, olvex_nbt_fields_of(static_cast<const Type*>(nullptr))); \
  }
