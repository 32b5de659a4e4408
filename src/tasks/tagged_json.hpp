#pragma once
// Internally tagged unions: one object whose first member names the variant, followed by the
// variant's own members. Used by the task parameters ("taskType") and the task events
// ("status"). Include only in .cpp files.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "utils/codec/api.hpp"

namespace olvex::tasks::detail {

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

}  // namespace olvex::tasks::detail
