/*
 * Reads any JSON value whole and sorts object keys only on the way out, both to text and into a
 * Value.
 */
#pragma once
// The codec of SortedValue. Include only in .cpp files.

#include "utils/codec/codec.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/json/sorted_writer.hpp"

namespace olvex::codec {

template <>
struct Codec<SortedValue> {
  // Needs a reader with parse_value, whose status is returned unchanged.
  template <class R>
  static Status decode(R& r, SortedValue& out) { return r.parse_value(out.value); }
  static Status encode(json::Writer& w, const SortedValue& v) {
    json::write_sorted(w, v.value);
    return utils::ok;
  }
  static Status to_value(const SortedValue& v, json::Value& out) {
    out = json::sorted_copy(v.value);
    return utils::ok;
  }
};

}  // namespace olvex::codec
