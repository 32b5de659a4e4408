/*
 * Turns NBT payloads into JSON values or a text map, pulling bytes from one Reader whose position
 * and depth are shared by the whole recursion. The caller has already consumed the kind byte, so
 * decoding starts at the payload and dispatches on the kind passed in. Lists and compounds call
 * decode_any again for their contents, between enter and leave, which bounds the nesting. A
 * failure returns at once and restores neither position nor depth, so it ends the decode.
 */
#include "utils/nbt/any_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "utils/json/value.hpp"

namespace olvex::nbt {

// The kind is the index, so the table must keep the order of the tag numbers from End to
// LongArray.
const char* kind_name(std::uint8_t kind) noexcept {
  static constexpr const char* kNames[] = {"End",    "Byte", "Short",    "Int",      "Long",
                                           "Float",  "Double", "ByteArray", "String", "List",
                                           "Compound", "IntArray", "LongArray"};
  return kind <= tag::LongArray ? kNames[kind] : "Invalid";
}

// Goes through text because widening the float directly would carry its binary rounding error into
// the double. The 32 bytes hold the shortest form of any finite float.
json::Value float_json(float value) {
  if (!std::isfinite(value)) return json::Value(nullptr);
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  double widened = 0;
  std::from_chars(buffer, end, widened);
  return json::Value(widened);
}

json::Value double_json(double value) {
  if (!std::isfinite(value)) return json::Value(nullptr);
  return json::Value(value);
}

namespace {

template <class Read>
NbtStatus array_into(Reader& reader, std::uint8_t element_kind, json::Value& out, Read read) {
  OLVEX_TRY(const std::int32_t n, reader.count(element_kind));
  json::Value::Array items;
  // count has already refused negative lengths and lengths the input cannot hold, so this
  // reservation is bounded by the input.
  items.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    OLVEX_TRY(auto v, read());
    items.emplace_back(v);
  }
  out = json::Value(std::move(items));
  return utils::ok;
}

}  // namespace

NbtStatus decode_any(Reader& reader, std::uint8_t kind, json::Value& out) {
  switch (kind) {
    case tag::Byte: { OLVEX_TRY(auto v, reader.i8()); out = json::Value(v); return utils::ok; }
    case tag::Short: { OLVEX_TRY(auto v, reader.i16()); out = json::Value(v); return utils::ok; }
    case tag::Int: { OLVEX_TRY(auto v, reader.i32()); out = json::Value(v); return utils::ok; }
    case tag::Long: { OLVEX_TRY(auto v, reader.i64()); out = json::Value(v); return utils::ok; }
    case tag::Float: { OLVEX_TRY(auto v, reader.f32()); out = float_json(v); return utils::ok; }
    case tag::Double: { OLVEX_TRY(auto v, reader.f64()); out = double_json(v); return utils::ok; }
    case tag::String: { OLVEX_TRY(auto v, reader.text()); out = json::Value(std::move(v)); return utils::ok; }
    case tag::ByteArray: return array_into(reader, tag::Byte, out, [&] { return reader.i8(); });
    case tag::IntArray: return array_into(reader, tag::Int, out, [&] { return reader.i32(); });
    case tag::LongArray: return array_into(reader, tag::Long, out, [&] { return reader.i64(); });
    case tag::List: {
      OLVEX_TRY(const auto header, reader.list_header());
      OLVEX_CHECK(reader.enter());
      json::Value::Array items;
      items.reserve(static_cast<std::size_t>(header.count));
      // An End element kind comes only with count 0, so the loop never passes End to decode_any,
      // which would refuse it.
      for (std::int32_t i = 0; i < header.count; ++i) {
        json::Value item;
        OLVEX_CHECK(decode_any(reader, header.element_kind, item));
        items.push_back(std::move(item));
      }
      reader.leave();
      out = json::Value(std::move(items));
      return utils::ok;
    }
    case tag::Compound: {
      OLVEX_CHECK(reader.enter());
      json::Value::Object members;
      while (true) {
        OLVEX_TRY(const std::uint8_t k, reader.kind());
        // End carries no name, so it must be tested before the name is read.
        if (k == tag::End) break;
        OLVEX_TRY(std::string name, reader.text());
        json::Value member;
        OLVEX_CHECK(decode_any(reader, k, member));
        members.insert_or_assign(std::move(name), std::move(member));
      }
      reader.leave();
      out = json::Value(std::move(members));
      return utils::ok;
    }
    default: return utils::fail(utils::NbtError::invalid_tag_id(kind));
  }
}

NbtStatus decode_text_map(Reader& reader, std::uint8_t kind, std::map<std::string, std::string>& out) {
  if (kind != tag::Compound) return utils::fail(utils::NbtError::tag_type_mismatch(tag::Compound, kind));
  OLVEX_CHECK(reader.enter());
  // Cleared only once the kind and depth are accepted; a failure further on leaves the entries
  // read so far in `out`.
  out.clear();
  while (true) {
    OLVEX_TRY(const std::uint8_t k, reader.kind());
    if (k == tag::End) break;
    OLVEX_TRY(std::string name, reader.text());
    // Must come before the value is read, or the first two bytes of an Int, for example, would be
    // taken as a text length.
    if (k != tag::String) return utils::fail(utils::NbtError::tag_type_mismatch(tag::String, k));
    OLVEX_TRY(std::string value, reader.text());
    out.insert_or_assign(std::move(name), std::move(value));
  }
  reader.leave();
  return utils::ok;
}

}  // namespace olvex::nbt
