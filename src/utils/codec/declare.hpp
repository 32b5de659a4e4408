#pragma once
// What a header needs to make a type readable and writable as JSON, without the templates.
//
// In the header, at namespace scope next to the type:
//
//   struct Font { std::string font_family = "%built-in"; std::uint64_t font_size = 100; };
//   OLVEX_RECORD_DECLARE(Font)
//
//   enum class ProxyType { Socks, Http };
//   OLVEX_ENUM_DECLARE(ProxyType)
//
// and in the type's own .cpp the table (utils/codec/record.hpp, enumeration.hpp, untagged.hpp):
//
//   OLVEX_RECORD_DEFINE(Font, "Font", Lenient,
//                       field("fontFamily", &Font::font_family, Defaulted),
//                       field("fontSize", &Font::font_size, Defaulted));
//
// Callers then use utils/codec/api.hpp: decode_text, decode_value, encode_compact,
// encode_pretty, encode_value, get_path, set_path.

#include <string>
#include <string_view>

#include "utils/json/json_error.hpp"
#include "utils/result.hpp"

namespace olvex::json {
class TextReader;
class ValueReader;
class Writer;
class Value;
}  // namespace olvex::json

namespace olvex::codec {

// Why a key-path access failed: the path names no member, or the value text does not read as
// the member's type. The configuration wraps these as its own error codes.
enum class KeyPathError { NotFound, InvalidType };

template <class T>
using KeyPathResult = utils::Result<T, KeyPathError>;
using KeyPathStatus = utils::Result<void, KeyPathError>;

// "NOT_FOUND" / "INVALID_TYPE".
std::string_view key_path_error_code(KeyPathError error) noexcept;

}  // namespace olvex::codec

// Reading from text and from a parsed value, writing into a Writer and into a Value.
#define OLVEX_JSON_DECLARE(Type)                                                      \
  ::olvex::json::Status olvex_json_decode(::olvex::json::TextReader& reader, Type& out);  \
  ::olvex::json::Status olvex_json_decode(::olvex::json::ValueReader& reader, Type& out); \
  ::olvex::json::Status olvex_json_encode(::olvex::json::Writer& writer, const Type& in); \
  ::olvex::json::Status olvex_json_to_value(const Type& in, ::olvex::json::Value& out);

// A record: the above plus access to one member by key path.
#define OLVEX_RECORD_DECLARE(Type)                                                         \
  OLVEX_JSON_DECLARE(Type)                                                                 \
  ::olvex::codec::KeyPathResult<std::string> olvex_json_get_path(const Type& record,       \
                                                                 std::string_view path);   \
  ::olvex::codec::KeyPathStatus olvex_json_set_path(Type& record, std::string_view path,   \
                                                    std::string_view value_text);

// An enumeration written as its spelling, or an untagged union of shapes.
#define OLVEX_ENUM_DECLARE(Type) OLVEX_JSON_DECLARE(Type)
#define OLVEX_UNTAGGED_DECLARE(Type) OLVEX_JSON_DECLARE(Type)
