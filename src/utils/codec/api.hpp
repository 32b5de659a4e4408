#pragma once
// The entry points for reading and writing any codable type (records, enumerations, and the
// standard types of codec.hpp):
//
//   Font font;
//   if (auto read = codec::decode_text(text, font); !read) log(read.error().to_string());
//   auto pretty = codec::encode_pretty(font);      // JsonResult<std::string>
//   auto value = codec::encode_value(font);        // JsonResult<json::Value>
//   auto size = codec::get_path(font, "font_size");        // KeyPathResult<std::string>: "100"
//   auto set = codec::set_path(font, "font_size", "120");  // KeyPathStatus
//
// Reading from text wants exactly one value, white space around it allowed. A failed read
// leaves the target unchanged.

#include <string>
#include <string_view>
#include <utility>

#include "utils/codec/codec.hpp"

namespace olvex::codec {

template <class T>
json::Status decode_text(std::string_view text, T& out) {
  json::TextReader reader(text);
  T value{};
  OLVEX_CHECK(Codec<T>::decode(reader, value));
  OLVEX_CHECK(reader.end());
  out = std::move(value);
  return utils::ok;
}

template <class T>
json::Status decode_value(const json::Value& source, T& out) {
  json::ValueReader reader(source);
  T value{};
  OLVEX_CHECK(Codec<T>::decode(reader, value));
  out = std::move(value);
  return utils::ok;
}

template <class T>
json::Status encode_into(json::Writer& writer, const T& in) {
  return Codec<T>::encode(writer, in);
}

template <class T>
json::JsonResult<std::string> encode_compact(const T& in) {
  std::string out;
  out.reserve(128);
  json::Writer writer(out);
  OLVEX_CHECK(Codec<T>::encode(writer, in));
  return out;
}

template <class T>
json::JsonResult<std::string> encode_pretty(const T& in) {
  std::string out;
  out.reserve(128);
  json::Writer writer(out, json::Writer::Style::Pretty);
  OLVEX_CHECK(Codec<T>::encode(writer, in));
  return out;
}

template <class T>
json::JsonResult<json::Value> encode_value(const T& in) {
  json::Value out;
  OLVEX_CHECK(Codec<T>::to_value(in, out));
  return out;
}

// The compact JSON text of the member at `path` ("" is the whole record).
template <KeyPathRecord T>
KeyPathResult<std::string> get_path(const T& record, std::string_view path) {
  return olvex_json_get_path(record, path);
}

// Replaces the member at `path` with the value read from `value_text`; on failure the record
// is unchanged.
template <KeyPathRecord T>
KeyPathStatus set_path(T& record, std::string_view path, std::string_view value_text) {
  return olvex_json_set_path(record, path, value_text);
}

}  // namespace olvex::codec
