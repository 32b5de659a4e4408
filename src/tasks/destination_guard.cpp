#include "tasks/destination_guard.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/descriptor_file.hpp"
#include "tasks/download_payload.hpp"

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

// Whether the text is its own normal form: no doubled separator, no "." or ".." component.
// Most destinations are, and then need no path object made of their components.
bool plainly_normal(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view component = text.substr(start, i - start);
    // An empty component is fine only as the root's or as a trailing separator's.
    if (component.empty() && start != 0 && i != text.size()) return false;
    if (component == "." || component == "..") return false;
    start = i + 1;
  }
  return true;
}

std::string normal_text(std::string text) {
  if (plainly_normal(text)) return text;
  return std::filesystem::path(std::move(text)).lexically_normal().native();
}

// `folder / dest` as text, as the path's own "/" joins them.
std::string joined_text(const std::filesystem::path& folder, std::string_view dest) {
  if (folder.empty() || dest.starts_with('/')) return std::string(dest);
  std::string text = folder.native();
  if (text.back() != '/') text.push_back('/');
  text += dest;
  return text;
}

// Without its trailing separators, unless it is the root alone.
std::string_view without_trailing_slash(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The part of `full` below `root`, when `full` lies strictly inside it; both are normal, the
// root without a trailing separator. Compared as written, component by component.
std::optional<std::string_view> below(std::string_view root, std::string_view full) {
  if (root.empty() || !full.starts_with(root)) return std::nullopt;
  std::string_view rest = full.substr(root.size());
  if (root.back() != '/') {
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    if (!rest.empty()) rest.remove_prefix(1);
  }
  rest = without_trailing_slash(rest);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::string destination_refused_text(std::string_view dest) {
  std::string text = "download destination outside the allowed folders: ";
  text += dest;
  return text;
}

std::string descriptor_name_refused_text(std::string_view dest) {
  std::string text = "download destination is reserved for task descriptors: ";
  text += dest;
  return text;
}

utils::Result<void, std::string> check_page_destination(const TaskSettings& settings, const std::filesystem::path& dest) {
  return PageDestinationCheck(settings)(dest.native());
}

PageDestinationCheck::PageDestinationCheck(const TaskSettings& settings)
    : cache_dir_(settings.download_cache_dir),
      cache_normal_(without_trailing_slash(normal_text(settings.download_cache_dir.native()))) {
  auto add = [this](const std::filesystem::path& root) {
    if (root.empty() || !root.is_absolute()) return;
    roots_.push_back(Root{std::string(without_trailing_slash(normal_text(root.native()))), utils::RootJoiner(root)});
  };
  add(settings.download_cache_dir);
  for (const std::filesystem::path& root : settings.game_directories) add(root);
  add(settings.app_data_dir);
}

utils::Result<void, std::string> PageDestinationCheck::operator()(std::string_view dest) {
  if (dest.empty() || names_parent(dest)) return utils::fail(destination_refused_text(dest));
  const std::string full = normal_text(joined_text(cache_dir_, dest));
  if (!cache_dir_.empty()) {
    auto rest = below(cache_normal_, full);
    if (rest && rest->find('/') == std::string_view::npos && looks_like_descriptor_file(*rest)) {
      return utils::fail(descriptor_name_refused_text(dest));
    }
  }
  for (Root& root : roots_) {
    auto rest = below(root.normal, full);
    if (!rest) continue;
    if (root.joiner.check(*rest)) return utils::ok;
  }
  return utils::fail(destination_refused_text(dest));
}

}  // namespace olvex::tasks
