#pragma once
// A path held as its text alone. std::filesystem::path also keeps the list of its components,
// one allocation per component (some 600 bytes for a path ten folders deep), which records
// kept by the thousand pay for and seldom use: they hand the path on, and whoever works on it
// makes the path object then. Converts to and from std::filesystem::path implicitly; compares
// as paths do, so "a//b" still equals "a/b".

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace olvex::utils {

class PathText {
 public:
  PathText() = default;
  PathText(const std::filesystem::path& path) : text_(path.native()) {}
  PathText(std::string text) noexcept : text_(std::move(text)) {}
  PathText(std::string_view text) : text_(text) {}
  PathText(const char* text) : text_(text) {}

  operator std::filesystem::path() const { return path(); }
  std::filesystem::path path() const { return std::filesystem::path(text_); }
  const std::string& native() const noexcept { return text_; }
  std::string string() const { return text_; }
  bool empty() const noexcept { return text_.empty(); }

  friend bool operator==(const PathText& a, const PathText& b) {
    return a.text_ == b.text_ || a.path() == b.path();
  }
  friend bool operator==(const PathText& a, const std::filesystem::path& b) {
    return a.text_ == b.native() || a.path() == b;
  }
  friend bool operator==(const PathText& a, const std::string& b) { return a == PathText(b); }
  friend bool operator==(const PathText& a, const char* b) { return a == PathText(b); }
  // As a path prints: quoted.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out, const PathText& p) {
    return out << p.path();
  }

 private:
  std::string text_;
};

}  // namespace olvex::utils
