/*
 * Answers path questions from two maps of lower-cased path to position in the record, one for
 * files and one for file rules. Both queries go through build(), whose once flag lets one thread
 * fill the maps while others wait. Dir rules are not indexed: rule_for_path scans them when
 * neither map settles the path. Because the maps hold positions, not copies, they fit the record
 * only as it was when they were filled.
 */
#include "instance/modpack_update/sources/remote_lookup.hpp"

#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update::sources {

namespace {

PathClass class_of(RuleState state) { return state == RuleState::Delete ? PathClass::Delete : PathClass::Ignore; }

}  // namespace

void RemoteLookup::reset() {
  files_.clear();
  file_rules_.clear();
  // A used once_flag cannot be rearmed or assigned, so a new one is constructed in its place.
  built_.emplace();
}

void RemoteLookup::build() const {
  std::call_once(*built_, [this] {
    for (std::size_t i = 0; i < remote_.files.size(); ++i) files_[utils::full_lowercase(remote_.files[i].path)] = i;
    for (std::size_t i = 0; i < remote_.rules.size(); ++i) {
      if (remote_.rules[i].kind == RuleKind::File) file_rules_[utils::full_lowercase(remote_.rules[i].path)] = i;
    }
  });
}

const StoredRemoteFile* RemoteLookup::remote_file_by_path(std::string_view path) const {
  build();
  const auto found = files_.find(utils::full_lowercase(path));
  return found == files_.end() ? nullptr : &remote_.files[found->second];
}

PathClass RemoteLookup::rule_for_path(std::string_view path) const {
  build();
  const std::string lower = utils::full_lowercase(path);
  if (files_.contains(lower)) return PathClass::Managed;
  if (const auto rule = file_rules_.find(lower); rule != file_rules_.end()) {
    return class_of(remote_.rules[rule->second].state);
  }
  const RemoteRule* best = nullptr;
  std::size_t best_length = 0;
  for (const RemoteRule& rule : remote_.rules) {
    if (rule.kind != RuleKind::Dir) continue;
    const std::string prefix = utils::full_lowercase(rule.path);
    // The size test comes first because it keeps the index in range. A rule "config" takes
    // "config/a.toml", but neither "configs/a.toml" nor "config" itself.
    if (prefix.size() >= lower.size() || lower[prefix.size()] != '/' || !lower.starts_with(prefix)) continue;
    if (best == nullptr || prefix.size() > best_length) {
      best = &rule;
      best_length = prefix.size();
    }
  }
  return best == nullptr ? PathClass::Untracked : class_of(best->state);
}

std::optional<json::Value> response_detail(const std::optional<json::Value>& body) {
  if (!body || !body->is_object()) return std::nullopt;
  const json::Value* detail = body->find("detail");
  if (detail == nullptr) return std::nullopt;
  return *detail;
}

std::vector<LineChange> rebase_changes(const std::vector<LineChange>& changes, std::uint64_t base) {
  std::vector<LineChange> out;
  out.reserve(changes.size());
  // The subtraction is unsigned: with base 10, a change from 12 to 15 becomes 2 to 5, while a
  // start below base would wrap.
  for (const LineChange& change : changes) out.push_back({change.lines, change.start - base, change.end - base});
  return out;
}

}  // namespace olvex::instance::modpack_update::sources
