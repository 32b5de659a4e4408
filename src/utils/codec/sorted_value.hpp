#pragma once
// SortedValue: any JSON kept unparsed, written with its object keys in byte order
// (utils/json/sorted_writer.hpp). A key repeated within one object keeps its last value.
// Its codec is in sorted_value_codec.hpp, for the .cpp that defines a record holding one.

#include "utils/json/value.hpp"

namespace olvex::codec {

struct SortedValue {
  json::Value value;
  friend bool operator==(const SortedValue&, const SortedValue&) = default;
};

}  // namespace olvex::codec
