#pragma once
// Internally tagged unions: one object whose member `tag_key` names the variant, beside the
// variant's own members. Include only in .cpp files.
//
// Two ways of reading:
// - over a parsed Value (tagged_value, read_tag, untagged_members, decode_alternative), used by
//   the task parameters ("taskType") and the task events ("status");
// - decode_tagged (text or value reader): the tag may stand anywhere in the object. The other
//   members are kept, in order, until the object ends, then the chosen variant reads them. The
//   positional form gives the tag first and the variant's fields after it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/codec/api.hpp"

namespace olvex::codec::tagged {

// {tag_key: tag, ...the members of `fields`}.
json::JsonResult<json::Value> tagged_value(std::string_view tag_key, std::string_view tag, const auto& variant) {
  json::Value::Object object;
  object.insert_or_assign(std::string(tag_key), json::Value(tag));
  json::Value fields;
  OLVEX_CHECK(codec::Codec<std::decay_t<decltype(variant)>>::to_value(variant, fields));
  if (fields.is_object()) {
    for (auto& [key, member] : fields.as_object()) object.insert_or_assign(key, std::move(member));
  }
  return json::Value(std::move(object));
}

// The variant index named by the tag of `value`, or the reader's error.
template <std::size_t N>
json::JsonResult<std::size_t> read_tag(const json::Value& value, std::string_view tag_key,
                                       std::string_view expected, const std::array<std::string_view, N>& tags) {
  if (!value.is_object()) return utils::fail(json::invalid_type(value.unexpected(), expected));
  const json::Value* tag = value.find(tag_key);
  if (tag == nullptr) return utils::fail(json::missing_field(tag_key));
  if (tag->is_string()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (tag->as_string() == tags[i]) return i;
    }
    return utils::fail(json::unknown_variant(tag->as_string(), tags));
  }
  if (tag->is_u64() && tag->as_u64() < N) return static_cast<std::size_t>(tag->as_u64());
  return utils::fail(json::invalid_type(tag->unexpected(), "variant identifier"));
}

// The object without its tag, for the variant's own reader.
inline json::Value untagged_members(const json::Value& value, std::string_view tag_key) {
  json::Value::Object members = value.as_object();
  members.erase(tag_key);
  return json::Value(std::move(members));
}

// Decodes alternative `index` of the variant from `members`.
template <class Variant, std::size_t I = 0>
json::Status decode_alternative(std::size_t index, const json::Value& members, Variant& out) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return utils::fail(json::data_error("no such variant"));
  } else {
    if (index != I) return decode_alternative<Variant, I + 1>(index, members, out);
    std::variant_alternative_t<I, Variant> alternative{};
    OLVEX_CHECK(codec::decode_value(members, alternative));
    out = std::move(alternative);
    return utils::ok;
  }
}

// What decode_tagged hands to the variant: the variant's index, its members (an object
// without the tag, or the array of the elements after the tag) and, for the object form, the
// keys that stood more than once (in the order of their second appearance; the parsed object
// keeps only their last value).
struct TaggedParts {
  std::size_t index = 0;
  json::Value fields;
  std::vector<std::string> repeated;
};

// Reads the tag and keeps the rest; `variant(parts)` then reads the variant. A missing tag is
// "missing field `tag_key`", an unknown one fails at once with the unknown-variant text, a
// second tag is a duplicate field; any other kind of value is "invalid type ... expected
// `expected`". Failures of `variant` take the reader's position at the end of the value.
template <class R, std::size_t N, class Variant>
json::Status decode_tagged(R& r, std::string_view tag_key, std::string_view expected,
                           const std::array<std::string_view, N>& tags, Variant&& variant) {
  OLVEX_TRY(auto frame, r.begin_struct(expected));
  const auto tag_index = [&](std::string_view tag) -> json::JsonResult<std::size_t> {
    for (std::size_t i = 0; i < N; ++i) {
      if (tags[i] == tag) return i;
    }
    return utils::fail(r.fix(json::unknown_variant(tag, tags)));
  };
  json::Status walked = [&]() -> json::Status {
    TaggedParts parts;
    if (frame.is_map) {
      bool have_tag = false;
      json::Value::Object members;
      std::string_view key;
      for (;;) {
        OLVEX_TRY(const bool more, r.next_key(frame, key));
        if (!more) break;
        if (key == tag_key) {
          if (have_tag) return utils::fail(json::duplicate_field(tag_key));
          OLVEX_CHECK(r.begin_value(frame));
          OLVEX_TRY(const std::string_view tag, r.string("variant identifier"));
          OLVEX_TRY(parts.index, tag_index(tag));
          have_tag = true;
          continue;
        }
        std::string owned(key);
        OLVEX_CHECK(r.begin_value(frame));
        json::Value value;
        OLVEX_CHECK(r.parse_value(value));
        if (members.contains(owned)) {
          bool noted = false;
          for (const std::string& k : parts.repeated) noted = noted || k == owned;
          if (!noted) parts.repeated.push_back(owned);
        }
        members.insert_or_assign(std::move(owned), std::move(value));
      }
      if (!have_tag) return utils::fail(json::missing_field(tag_key));
      parts.fields = json::Value(std::move(members));
    } else {
      OLVEX_TRY(const bool first, r.next_element(frame));
      if (!first) return utils::fail(json::missing_field(tag_key));
      OLVEX_TRY(const std::string_view tag, r.string("variant identifier"));
      OLVEX_TRY(parts.index, tag_index(tag));
      json::Value::Array elements;
      for (;;) {
        OLVEX_TRY(const bool more, r.next_element(frame));
        if (!more) break;
        OLVEX_CHECK(r.parse_value(elements.emplace_back()));
      }
      parts.fields = json::Value(std::move(elements));
    }
    return variant(parts);
  }();
  return r.finish(frame, std::move(walked));
}

// The failure for more positional fields than a variant has: "invalid length 3, expected 2
// elements in sequence".
inline json::JsonError too_many_fields(std::size_t given, std::size_t fields) {
  return json::invalid_length(given, std::to_string(fields) + (fields == 1 ? " element" : " elements") + " in sequence");
}

}  // namespace olvex::codec::tagged
