#pragma once
// HTTP header fields in their order, with case-insensitive lookup, and the checks that keep a
// header from outside (a page, a remote record) from smuggling line breaks into a request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::tasks::net {

struct Header {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> items) : items_(items) {}

  void add(std::string name, std::string value) { items_.push_back({std::move(name), std::move(value)}); }
  // The first value of the field, or none.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  void remove(std::string_view name);
  template <class Pred>
  void remove_if(Pred pred) {
    std::erase_if(items_, pred);
  }
  // The value of the last field, for header lines continued on the next line.
  std::string& last_value() { return items_.back().value; }

  const std::vector<Header>& items() const noexcept { return items_; }
  bool empty() const noexcept { return items_.empty(); }

 private:
  std::vector<Header> items_;
};

bool equals_ignore_case(std::string_view a, std::string_view b) noexcept;
// A token of RFC 9110: letters, digits and !#$%&'*+-.^_`|~, at least one.
bool is_valid_header_name(std::string_view name) noexcept;
// Visible characters, spaces, tabs and bytes above 127; never CR, LF, NUL or other controls.
bool is_valid_header_value(std::string_view value) noexcept;
// Every byte a visible ASCII character (32 to 126) or a tab: the form of Location and
// Content-Range values that the download engine accepts.
bool is_visible_ascii(std::string_view value) noexcept;

}  // namespace olvex::tasks::net
