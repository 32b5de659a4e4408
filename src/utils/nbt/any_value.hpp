#pragma once
// The conversions of the record decoder that need no templates: a payload of any kind as a
// JSON value, a compound of String entries as a text map, and the JSON forms of floats.

#include <cstdint>
#include <map>
#include <string>

#include "utils/nbt/reader.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::nbt {

// Integers as numbers, floats as numbers (NaN and infinities as null), strings as strings,
// lists and arrays as arrays, compounds as objects (a repeated name keeps its last value).
NbtStatus decode_any(Reader& reader, std::uint8_t kind, json::Value& out);

// A compound whose entries must all be Strings; a repeated name keeps its last value.
NbtStatus decode_text_map(Reader& reader, std::uint8_t kind, std::map<std::string, std::string>& out);

// A 32-bit float as the shortest decimal that reads back to it (0.1f is 0.1, not
// 0.10000000149011612); null when not finite.
json::Value float_json(float value);
json::Value double_json(double value);

// The tag name a failure shows for a kind ("Int", "Compound").
const char* kind_name(std::uint8_t kind) noexcept;

}  // namespace olvex::nbt
