#pragma once
// OrderedMap<V>: string keys in insertion order, each key once. A repeated insertion keeps the
// key where it first stood and takes the new value, so a JSON object read into it keeps the
// document's order and the last of repeated members. Large maps carry a small hash index so
// that lookups and insertions stay cheap for objects with thousands of members (asset indexes).
//
// Equality compares contents, not order, as two JSON objects with the same members are equal.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olvex::json {

template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert_or_assign(item.first, item.second);
  }

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  value_type& at_index(std::size_t i) { return items_[i]; }
  const value_type& at_index(std::size_t i) const { return items_[i]; }
  void reserve(std::size_t n) { items_.reserve(n); }
  void clear() noexcept {
    items_.clear();
    index_.clear();
  }

  V* find(std::string_view key) noexcept {
    const std::size_t pos = position(key);
    return pos == npos ? nullptr : &items_[pos].second;
  }
  const V* find(std::string_view key) const noexcept {
    const std::size_t pos = position(key);
    return pos == npos ? nullptr : &items_[pos].second;
  }
  bool contains(std::string_view key) const noexcept { return position(key) != npos; }

  // Adds the member at the end, or replaces the value of an existing key in its place.
  V& insert_or_assign(std::string key, V value) {
    const std::size_t pos = position(key);
    if (pos != npos) {
      items_[pos].second = std::move(value);
      return items_[pos].second;
    }
    items_.emplace_back(std::move(key), std::move(value));
    note_appended();
    return items_.back().second;
  }

  // The value of the key, added at the end with a default value when absent.
  V& operator[](std::string_view key) {
    const std::size_t pos = position(key);
    if (pos != npos) return items_[pos].second;
    items_.emplace_back(std::string(key), V{});
    note_appended();
    return items_.back().second;
  }

  // Removes the key, keeping the order of the others. Returns whether it was there.
  bool erase(std::string_view key) {
    const std::size_t pos = position(key);
    if (pos == npos) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
    index_.clear();
    if (items_.size() > kLinearLimit) rebuild_index();
    return true;
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items_) {
      const V* other = b.find(key);
      if (other == nullptr || !(*other == value)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLinearLimit = 8;

  static std::size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

  std::size_t position(std::string_view key) const noexcept {
    if (index_.empty()) {
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].first == key) return i;
      }
      return npos;
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = index_[slot];
      if (entry == 0) return npos;
      if (items_[entry - 1].first == key) return entry - 1;
    }
  }

  void note_appended() {
    if (items_.size() <= kLinearLimit) return;
    if (index_.size() < items_.size() * 2) {
      rebuild_index();
    } else {
      place(items_.size() - 1);
    }
  }

  void rebuild_index() {
    std::size_t capacity = 16;
    while (capacity < items_.size() * 2) capacity *= 2;
    index_.assign(capacity, 0);
    for (std::size_t i = 0; i < items_.size(); ++i) place(i);
  }

  void place(std::size_t item) {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash(items_[item].first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(item + 1);
  }

  std::vector<value_type> items_;
  // Open-addressing table of item positions + 1 (0: free); empty while the map is small.
  std::vector<std::uint32_t> index_;
};

}  // namespace olvex::json
