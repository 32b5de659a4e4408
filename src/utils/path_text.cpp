#include "utils/path_text.hpp"

namespace olvex::utils {

std::optional<PathParts> plain_path_parts(std::string_view path) noexcept {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return std::nullopt;
  std::size_t last = 0;
  // Each name runs from just after a "/" to the next one or to the end.
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    last = start - 1;
    start = end + 1;
  }
  const std::string_view folder = last == 0 ? path.substr(0, 1) : path.substr(0, last);
  return PathParts{folder, path.substr(last + 1)};
}

FolderAndName::FolderAndName(const std::string& path) {
  if (const auto parts = plain_path_parts(path)) {
    folder_ = parts->folder;
    name_ = parts->name.data();
    return;
  }
  const std::filesystem::path object(path);
  folder_text_ = object.parent_path().native();
  name_text_ = object.filename().native();
  folder_ = folder_text_;
  name_ = name_text_.c_str();
}

}  // namespace olvex::utils
