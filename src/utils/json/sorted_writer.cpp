#include "utils/json/sorted_writer.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace olvex::json {

void write_sorted(Writer& writer, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Array:
      writer.begin_array();
      for (const Value& item : value.as_array()) write_sorted(writer, item);
      writer.end_array();
      return;
    case Value::Kind::Object: {
      const Value::Object& members = value.as_object();
      std::vector<const std::pair<std::string, Value>*> order;
      order.reserve(members.size());
      for (const auto& member : members) order.push_back(&member);
      // std::string compares as unsigned bytes, which is the byte order wanted.
      std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      writer.begin_object();
      for (const auto* member : order) {
        writer.key(member->first);
        write_sorted(writer, member->second);
      }
      writer.end_object();
      return;
    }
    default: writer.value(value); return;
  }
}

Value sorted_copy(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Array: {
      Value::Array items;
      items.reserve(value.as_array().size());
      for (const Value& item : value.as_array()) items.push_back(sorted_copy(item));
      return Value(std::move(items));
    }
    case Value::Kind::Object: {
      const Value::Object& members = value.as_object();
      std::vector<const std::pair<std::string, Value>*> order;
      order.reserve(members.size());
      for (const auto& member : members) order.push_back(&member);
      std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      Value::Object sorted;
      for (const auto* member : order) sorted[member->first] = sorted_copy(member->second);
      return Value(std::move(sorted));
    }
    default: return value;
  }
}

}  // namespace olvex::json
