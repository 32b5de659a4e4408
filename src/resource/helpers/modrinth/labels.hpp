#pragma once
// The labels of a platform's file that the version packs keep: game versions (not the loader
// and side tags CurseForge lists beside them) and the loaders a list names.

#include <string>
#include <string_view>
#include <vector>

namespace olvex::resource::helpers::modrinth {

// Not empty, an ASCII digit first, and only ASCII letters, digits, "+", "-", "." and "_".
bool is_valid_game_version_string(std::string_view text) noexcept;
// The entries that pass, in order: 1.20.1, Forge, Client, 1.20 keeps 1.20.1 and 1.20.
std::vector<std::string> valid_game_versions(const std::vector<std::string>& labels);

// Some entry equals the text, ASCII letters compared without regard to case.
bool is_valid_loader_string(const std::vector<std::string>& labels, std::string_view text) noexcept;
// "NeoForge", "Forge", "Fabric", "Quilt", "LiteLoader" in this order, each whose lower-case
// name the list holds (whole entries compared, so "NeoForge" is not "Forge").
std::vector<std::string> loader_labels_in_list(const std::vector<std::string>& labels);

}  // namespace olvex::resource::helpers::modrinth
