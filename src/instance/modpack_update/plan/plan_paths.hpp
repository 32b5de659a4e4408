#pragma once
// Path comparisons of the plan: the release and the baseline match paths by their Unicode
// lower-case form, the ignore record's added set ignores ASCII letter case only, and a path
// lies under a rule directory when it starts with the directory and a "/", in lower case.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace olvex::instance::modpack_update {

// Inserts `path` under its lower-case form unless a spelling of that form is there already.
void insert_folded_path(std::map<std::string, std::string>& known, const std::string& path);

bool added_set_contains(const std::set<std::string>& added, std::string_view path);

bool under_rule_dir(std::string_view path, std::string_view rule_dir);

// The path without a final ".disabled" (any letter case), when at least one byte is left
// before it.
std::string_view enabled_form(std::string_view path) noexcept;

}  // namespace olvex::instance::modpack_update
