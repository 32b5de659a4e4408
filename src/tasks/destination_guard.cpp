#include "tasks/destination_guard.hpp"

#include <string_view>
#include <vector>

#include "tasks/descriptor_file.hpp"
#include "tasks/download_payload.hpp"
#include "utils/path_guard.hpp"

namespace olvex::tasks {
namespace {

bool names_parent(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    if (text.substr(start, i - start) == "..") return true;
    start = i + 1;
  }
  return false;
}

// The part of `path` below `root`, when `path` lies strictly inside it (both compared as
// written, after removing "." components and doubled separators).
std::optional<std::filesystem::path> below(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path base = root.lexically_normal();
  const std::filesystem::path full = path.lexically_normal();
  auto b = base.begin();
  auto f = full.begin();
  for (; b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator of the root
    if (f == full.end() || *f != *b) return std::nullopt;
    ++f;
  }
  std::filesystem::path rest;
  for (; f != full.end(); ++f) {
    if (!f->empty()) rest /= *f;
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::string destination_refused_text(const std::filesystem::path& dest) {
  return "download destination outside the allowed folders: " + dest.string();
}

std::string descriptor_name_refused_text(const std::filesystem::path& dest) {
  return "download destination is reserved for task descriptors: " + dest.string();
}

utils::Result<void, std::string> check_page_destination(const TaskSettings& settings, const std::filesystem::path& dest) {
  if (dest.empty() || names_parent(dest.native())) return utils::fail(destination_refused_text(dest));
  const std::filesystem::path resolved = settings.download_cache_dir / dest;
  if (!settings.download_cache_dir.empty()) {
    auto rest = below(settings.download_cache_dir, resolved);
    if (rest && !rest->has_parent_path() && looks_like_descriptor_file(rest->filename().native())) {
      return utils::fail(descriptor_name_refused_text(dest));
    }
  }
  std::vector<std::filesystem::path> roots;
  roots.push_back(settings.download_cache_dir);
  roots.insert(roots.end(), settings.game_directories.begin(), settings.game_directories.end());
  roots.push_back(settings.app_data_dir);
  for (const std::filesystem::path& root : roots) {
    if (root.empty() || !root.is_absolute()) continue;
    auto rest = below(root, resolved);
    if (!rest) continue;
    if (utils::join_under_root(root, rest->generic_string())) return utils::ok;
  }
  return utils::fail(destination_refused_text(dest));
}

}  // namespace olvex::tasks
