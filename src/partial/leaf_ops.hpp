#pragma once
// The leaf operations of key-path access, one read and one update per kind of leaf, shared by
// the launcher configuration and the game settings. Each takes the rest of the key path below
// the leaf: a leaf has nothing below it, so a rest that is not empty is NOT_FOUND, and an update
// says so without looking at the value. An update reads the whole value text (white space
// around it allowed) before it stores anything, so a failure leaves the field as it was.
//
// Records walk their own members with the codec's field tables; these are for fields a record
// handles by hand.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "partial/partial_error.hpp"
#include "utils/codec/api.hpp"

namespace olvex::partial {

PartialResult<std::string> partial_get_bool(bool value, std::string_view rest);
PartialStatus partial_set_bool(bool& field, std::string_view rest, std::string_view value_text);

PartialResult<std::string> partial_get_u64(std::uint64_t value, std::string_view rest);
PartialStatus partial_set_u64(std::uint64_t& field, std::string_view rest, std::string_view value_text);

PartialResult<std::string> partial_get_u32(std::uint32_t value, std::string_view rest);
PartialStatus partial_set_u32(std::uint32_t& field, std::string_view rest, std::string_view value_text);

PartialResult<std::string> partial_get_string(const std::string& value, std::string_view rest);
PartialStatus partial_set_string(std::string& field, std::string_view rest, std::string_view value_text);

PartialResult<std::string> partial_get_bool_pair(const std::array<bool, 2>& value, std::string_view rest);
PartialStatus partial_set_bool_pair(std::array<bool, 2>& field, std::string_view rest,
                                    std::string_view value_text);

PartialStatus partial_set_string_list(std::vector<std::string>& field, std::string_view rest,
                                      std::string_view value_text);

// Any codable value in its compact form: a list of text, or a record's reply form. A value that
// cannot be written (a path that is not UTF-8) answers NOT_FOUND rather than stopping anything.
template <class T>
PartialResult<std::string> partial_get_json(const T& value, std::string_view rest) {
  if (!rest.empty()) return utils::fail(PartialError::NotFound);
  auto text = codec::encode_compact(value);
  if (!text) return utils::fail(PartialError::NotFound);
  return std::move(text).value();
}

// Any codable value read whole from the value text by its own reader.
template <class T>
PartialStatus partial_set_json(T& field, std::string_view rest, std::string_view value_text) {
  if (!rest.empty()) return utils::fail(PartialError::NotFound);
  if (!codec::decode_text(value_text, field)) return utils::fail(PartialError::InvalidType);
  return utils::ok;
}

}  // namespace olvex::partial
