/*
 * Decides whether a window may call a shell command, by matching the caller against the grants
 * filed under the command's exact name. build_access_table() turns the raw grants into that map;
 * resolve() looks at refusals first, then at allowed grants, and records the matches as bits in an
 * AdmittedCall. That result holds pointers into the table, so the table must neither move nor
 * change while a result is in use. The scope lists are handed back to the caller; resolve() itself
 * does not compare them with any argument.
 */
#include "shell/access_table.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "shell/manifest_data.hpp"

namespace olvex::shell {

// Splits the text at its stars and drops empty runs, so "a**b" gives "a" and "b", like "a*b", and
// "*" alone gives no runs. The two flags record whether the first and last runs are tied to the
// label's ends.
LabelPattern::LabelPattern(std::string_view text) : text_(text) {
  leading_star_ = text.starts_with('*');
  trailing_star_ = text.ends_with('*');
  std::size_t start = 0;
  for (;;) {
    const std::size_t star = text.find('*', start);
    const std::string_view run = text.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!run.empty()) runs_.emplace_back(run);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
}

bool LabelPattern::matches(std::string_view label) const noexcept {
  if (!leading_star_ && !trailing_star_ && runs_.size() <= 1) return label == text_;
  // A prefix and one star, as the table's game-window patterns are.
  if (!leading_star_ && trailing_star_ && runs_.size() == 1) return label.starts_with(runs_.front());
  std::size_t at = 0;
  std::size_t first = 0;
  std::size_t last = runs_.size();
  // Without a leading star the first run must be a prefix. One exists here, because an empty
  // pattern has already been settled by the equality test above.
  if (!leading_star_) {
    if (!label.starts_with(runs_.front())) return false;
    at = runs_.front().size();
    first = 1;
  }
  std::size_t end = label.size();
  if (!trailing_star_ && last > first) {
    const std::string& tail = runs_.back();
    // The tail may not overlap the prefix: "ab*ba" refuses "aba", since after "ab" only one
    // character is left for a tail of two.
    if (end - at < tail.size() || label.substr(end - tail.size()) != tail) return false;
    end -= tail.size();
    --last;
  }
  // Between the fixed ends, each run at its first place after the one before: taking the
  // earliest place leaves the most room for the rest, so no other choice can match where this
  // one fails.
  for (std::size_t i = first; i < last; ++i) {
    // The search stops short of the tail. For "a*b*c" and "axbxc", at is 1 and end is 4; "b" is
    // found at 2, which moves at to 3, and the label matches.
    const std::size_t found = label.substr(0, end).find(runs_[i], at);
    if (found == std::string_view::npos) return false;
    at = found + runs_[i].size();
  }
  return at <= end;
}

std::vector<const CommandGrant*> AdmittedCall::grants() const {
  std::vector<const CommandGrant*> out;
  for (std::size_t i = 0; i < entry_->size(); ++i) {
    if (matched_ & (std::uint64_t{1} << i)) out.push_back(&(*entry_)[i]);
  }
  return out;
}

std::size_t AdmittedCall::grant_count() const noexcept { return static_cast<std::size_t>(__builtin_popcountll(matched_)); }

// A grant without a scope number adds nothing, and two matching grants with the same number add
// the same lists twice.
std::vector<const ScopeLists*> AdmittedCall::command_scope() const {
  std::vector<const ScopeLists*> out;
  for (const CommandGrant* grant : grants()) {
    if (!grant->scope_number) continue;
    const auto found = table_->command_scopes.find(*grant->scope_number);
    if (found != table_->command_scopes.end()) out.push_back(&found->second);
  }
  return out;
}

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) noexcept {
  return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
}

bool grant_matches(const CommandGrant& grant, const CallSource& source) noexcept {
  if (grant.origin.remote != source.remote) return false;
  // A remote grant without a URL pattern matches no caller.
  if (grant.origin.remote && (!grant.origin.url_pattern || !grant.origin.url_pattern->matches(source.url))) return false;
  // Either label is enough. An empty pattern list matches nothing, so a grant with neither list
  // admits nobody.
  return any_matches(grant.webview_patterns, source.webview) || any_matches(grant.window_patterns, source.window);
}

// Bit i set for each matching grant i of the entry.
std::uint64_t matching(const std::vector<CommandGrant>& grants, const CallSource& source) noexcept {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < grants.size(); ++i) {
    if (grant_matches(grants[i], source)) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

}  // namespace

bool AccessTable::decides(std::string_view command, bool remote) const noexcept {
  return command.starts_with(kPluginPrefix) || checks_app_commands || remote;
}

// For "plugin:fs|read_file" the prefix is cut off and the text before the bar, "fs", is returned.
// The view points into the caller's string and lives no longer than it.
std::string_view AccessTable::namespace_of(std::string_view command) noexcept {
  if (!command.starts_with(kPluginPrefix)) return {};
  command.remove_prefix(kPluginPrefix.size());
  const std::size_t bar = command.find('|');
  return bar == std::string_view::npos ? std::string_view{} : command.substr(0, bar);
}

std::optional<AdmittedCall> AccessTable::resolve(std::string_view command, const CallSource& source) const {
  // Refusals come first, so one matching denied grant outweighs any number of allowed ones.
  if (!denied.empty()) {
    const auto refused = denied.find(command);
    if (refused != denied.end() && matching(refused->second, source) != 0) return std::nullopt;
  }
  const auto found = allowed.find(command);
  if (found == allowed.end()) return std::nullopt;
  const std::uint64_t bits = matching(found->second, source);
  if (bits == 0) return std::nullopt;
  AdmittedCall call;
  call.table_ = this;
  call.entry_ = &found->second;
  call.matched_ = bits;
  if (!namespace_scopes.empty()) {
    const auto scope = namespace_scopes.find(namespace_of(command));
    if (scope != namespace_scopes.end()) call.namespace_scope_ = &scope->second;
  }
  return call;
}

namespace {

std::vector<LabelPattern> window_list(detail::RawWindowList which) {
  // The two capabilities' windows: the launcher's windows, and the tray pop-up besides.
  static constexpr std::array<std::string_view, 4> kAll = {"game_error*", "game_log*", "main", "tray_popup"};
  // The tray pop-up stands last in kAll, so taking three entries leaves out just that one; a new
  // shared window has to go before it, with both counts raised.
  const std::size_t count = which == detail::kAllWindows ? 4 : 3;
  std::vector<LabelPattern> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(kAll[i]);
  return out;
}

std::vector<json::Value> entries(std::string_view member, std::initializer_list<std::string_view> values) {
  std::vector<json::Value> out;
  out.reserve(values.size());
  for (std::string_view v : values) out.push_back(json::Value::object({{std::string(member), json::Value(v)}}));
  return out;
}

}  // namespace

AccessTable build_access_table() {
  AccessTable table;
  for (std::size_t i = 0; i < detail::kRawGrantCount; ++i) {
    const detail::RawGrant& raw = detail::kRawGrants[i];
    CommandGrant grant;
    grant.window_patterns = window_list(raw.windows);
    // Zero in the raw data means no scope. The origin keeps its default, so the grants built here
    // match local callers only.
    if (raw.scope_number != 0) grant.scope_number = raw.scope_number;
    auto at = table.allowed.find(raw.key);
    // Raw grants with the same key collect in one vector in raw order, and a grant's position
    // there is its bit number in matched_.
    if (at == table.allowed.end()) at = table.allowed.emplace(std::string(raw.key), std::vector<CommandGrant>{}).first;
    at->second.push_back(std::move(grant));
    // The matching grants of a call are kept as bits of one word.
    if (at->second.size() > 64) std::abort();
  }
  // These keys are what the grants' scope numbers refer to, so the two must be changed together.
  table.command_scopes[1].allow = entries("path", {"**", "**/.*", "**/.*/**", "**/.*/**/.*", "**/.*/**/.*/**"});
  table.command_scopes[2].allow = entries("url", {"ms-windows-store:*"});
  table.namespace_scopes["fs"].allow = entries("path", {"**"});
  table.namespace_scopes["opener"].allow = entries("url", {"mailto:*", "tel:*", "http://*", "https://*"});
  return table;
}

}  // namespace olvex::shell
