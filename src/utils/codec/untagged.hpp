#pragma once
// Untagged unions: a type holding a std::variant whose JSON is whichever alternative's shape
// fits, tried in declaration order. Include only in the .cpp that defines one; the header uses
// OLVEX_UNTAGGED_DECLARE.
//
//   struct ProfilesResponse { std::variant<ProfilesWrapped, ProfilesData> shape; };
//   OLVEX_UNTAGGED_DEFINE(ProfilesResponse, "ProfilesResponse", &ProfilesResponse::shape);
//
// Text is first read whole into a Value, then each alternative is decoded from it; when none
// fits, the failure is "data did not match any variant of untagged enum ProfilesResponse",
// which carries no position of its own (the enclosing object or array gives it the place where
// it ends). Writing writes the held alternative as it is.

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "utils/codec/codec.hpp"

namespace olvex::codec {

namespace detail {

template <class Variant, std::size_t I = 0>
bool decode_alternative(const json::Value& source, Variant& out) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return false;
  } else {
    using Alt = std::variant_alternative_t<I, Variant>;
    json::ValueReader reader(source);
    Alt candidate{};
    if (Codec<Alt>::decode(reader, candidate)) {
      out.template emplace<I>(std::move(candidate));
      return true;
    }
    return decode_alternative<Variant, I + 1>(source, out);
  }
}

}  // namespace detail

template <class R, class Type, class Variant>
json::Status decode_untagged(R& r, Type& out, Variant Type::*member, std::string_view name) {
  Variant decoded;
  bool matched;
  if constexpr (std::is_same_v<R, json::ValueReader>) {
    matched = detail::decode_alternative(r.current(), decoded);
  } else {
    json::Value buffered;
    OLVEX_CHECK(r.parse_value(buffered));
    matched = detail::decode_alternative(buffered, decoded);
  }
  if (!matched) return utils::fail(json::data_error("data did not match any variant of untagged enum " + std::string(name)));
  out.*member = std::move(decoded);
  return utils::ok;
}

template <class Type, class Variant>
json::Status encode_untagged(json::Writer& w, const Type& in, Variant Type::*member) {
  return std::visit([&](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::encode(w, alt); }, in.*member);
}

template <class Type, class Variant>
json::Status untagged_to_value(const Type& in, json::Value& out, Variant Type::*member) {
  return std::visit([&](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::to_value(alt, out); }, in.*member);
}

}  // namespace olvex::codec

#define OLVEX_UNTAGGED_DEFINE(Type, Name, Member)                                               \
  ::olvex::json::Status olvex_json_decode(::olvex::json::TextReader& reader, Type& out) {       \
    return ::olvex::codec::decode_untagged(reader, out, Member, Name);                          \
  }                                                                                             \
  ::olvex::json::Status olvex_json_decode(::olvex::json::ValueReader& reader, Type& out) {      \
    return ::olvex::codec::decode_untagged(reader, out, Member, Name);                          \
  }                                                                                             \
  ::olvex::json::Status olvex_json_encode(::olvex::json::Writer& writer, const Type& in) {      \
    return ::olvex::codec::encode_untagged(writer, in, Member);                                 \
  }                                                                                             \
  ::olvex::json::Status olvex_json_to_value(const Type& in, ::olvex::json::Value& out) {        \
    return ::olvex::codec::untagged_to_value(in, out, Member);                                  \
  }                                                                                             \
  static_assert(true, "")
