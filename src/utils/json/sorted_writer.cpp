/*
 * Puts object members into ascending key order at every depth, either while writing or inside the
 * value itself. write_sorted leaves its input untouched and recurses through the writer, while
 * sorted_copy copies once and lets sort_keys rearrange the copy. Arrays keep their order, but the
 * objects inside them are sorted.
 */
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
      // Sorting pointers spares copying members whose values may be whole subtrees.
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
  Value copy = value;
  sort_keys(copy);
  return copy;
}

void sort_keys(Value& value) {
  if (value.is_array()) {
    for (Value& item : value.as_array()) sort_keys(item);
    return;
  }
  if (!value.is_object()) return;
  std::vector<std::pair<std::string, Value>> members;
  members.reserve(value.as_object().size());
  for (auto& [key, member] : value.as_object()) {
    // The child is sorted before it moves, so it arrives finished in the new object.
    sort_keys(member);
    members.emplace_back(key, std::move(member));
  }
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Value::Object sorted;
  sorted.reserve(members.size());
  for (auto& [key, member] : members) sorted.insert_or_assign(std::move(key), std::move(member));
  // The old object holds only moved-from values by now, so it is replaced as a whole.
  value = Value(std::move(sorted));
}

}  // namespace olvex::json
