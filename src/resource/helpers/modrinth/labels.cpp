#include "resource/helpers/modrinth/labels.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace olvex::resource::helpers::modrinth {

namespace {

bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLoaderLabels = {{
    {"neoforge", "NeoForge"},
    {"forge", "Forge"},
    {"fabric", "Fabric"},
    {"quilt", "Quilt"},
    {"liteloader", "LiteLoader"},
}};

}  // namespace

bool is_valid_game_version_string(std::string_view text) noexcept {
  if (text.empty() || !ascii_digit(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return ascii_digit(c) || ascii_letter(c) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

std::vector<std::string> valid_game_versions(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    if (is_valid_game_version_string(label)) out.push_back(label);
  }
  return out;
}

bool is_valid_loader_string(const std::vector<std::string>& labels, std::string_view text) noexcept {
  return std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
    return label.size() == text.size() &&
           std::equal(label.begin(), label.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
  });
}

std::vector<std::string> loader_labels_in_list(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const auto& [key, label] : kLoaderLabels) {
    if (is_valid_loader_string(labels, key)) out.emplace_back(label);
  }
  return out;
}

}  // namespace olvex::resource::helpers::modrinth
