#pragma once
// What a record read from a file remembers of the file's object beyond its own members: the
// keys it does not know, with their values, and the order of all the object's keys. A record
// with a member `kept_keys` of this type gets both from the codec's readers:
//
//   struct Entry { std::string name; codec::KeptKeys kept_keys; };
//
// Its writers can then put the file back as it was, apart from what changed. A record made in
// code remembers nothing. Two records are equal when they keep the same unknown members: the
// order of the keys is layout, not value.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "utils/json/value.hpp"

namespace olvex::codec {

class KeptKeys {
 public:
  // One key of the object, in the file's order: a member of the record (its declared index)
  // or one of the unknown members (its index among them).
  struct Slot {
    bool known;
    std::uint32_t index;
  };

  bool empty() const noexcept { return order_.empty(); }
  const std::vector<Slot>& order() const noexcept { return order_; }
  const json::Value::Object& unknown() const noexcept { return unknown_; }

  void note_known(std::size_t member) { order_.push_back({true, static_cast<std::uint32_t>(member)}); }
  // A key repeated in the text keeps its first place and takes the last value, as in a Value.
  void keep_unknown(std::string key, json::Value value) {
    if (json::Value* seen = unknown_.find(key)) {
      *seen = std::move(value);
      return;
    }
    order_.push_back({false, static_cast<std::uint32_t>(unknown_.size())});
    unknown_.insert_or_assign(std::move(key), std::move(value));
  }

  friend bool operator==(const KeptKeys& a, const KeptKeys& b) { return a.unknown_ == b.unknown_; }

 private:
  std::vector<Slot> order_;
  json::Value::Object unknown_;
};

template <class Record>
concept KeepsUnknownKeys = requires(Record& record) {
  { record.kept_keys } -> std::same_as<KeptKeys&>;
};

}  // namespace olvex::codec
