#pragma once
// A path held as its text alone. std::filesystem::path also keeps the list of its components,
// one allocation per component (some 600 bytes for a path ten folders deep), which records
// kept by the thousand pay for and seldom use: they hand the path on, and whoever works on it
// makes the path object then. Converts to and from std::filesystem::path implicitly; compares
// as paths do, so "a//b" still equals "a/b".

#include <filesystem>
#include <optional>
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

// The folder and the last name of a path written plainly: from the root, with no empty, "." or
// ".." name and no "/" at its end. Such a text is its own normal form, and its folder and name
// are the text before its last "/" ("/" for a name at the root) and the text after it, as
// parent_path() and filename() give them, without the path object's list of components. The
// name ends where the text ends, so the name of a NUL-terminated text is NUL-terminated too.
struct PathParts {
  std::string_view folder;
  std::string_view name;
};
// Nothing for a path written any other way: the path object works out its parts.
std::optional<PathParts> plain_path_parts(std::string_view path) noexcept;

// A path's folder and last name for calls that take a folder and a name in it: parts of the
// path's own text when it is written plainly, else worked out by the path object and held here.
// The path's text must outlive this; neither is copied or moved, the parts pointing into both.
class FolderAndName {
 public:
  explicit FolderAndName(const std::string& path);
  // The parts would point into a text already gone.
  FolderAndName(std::string&&) = delete;
  FolderAndName(const FolderAndName&) = delete;
  FolderAndName& operator=(const FolderAndName&) = delete;

  // parent_path(): empty for a name alone.
  std::string_view folder() const noexcept { return folder_; }
  // filename(), NUL-terminated.
  const char* name() const noexcept { return name_; }

 private:
  std::string folder_text_;
  std::string name_text_;
  std::string_view folder_;
  const char* name_ = "";
};

}  // namespace olvex::utils
