/*
 * Expands the constant tables into a ManifestTable that owns its strings. A manifest row names
 * runs of permissions and sets, and those rows in turn name runs of the shared name list.
 */
#include "shell/permission_manifest.hpp"

#include <cstddef>

#include "shell/manifest_data.hpp"

namespace olvex::shell {

namespace {

std::vector<std::string> names(std::uint16_t first, std::uint16_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  // With first 10 and count 3 this copies entries 10, 11 and 12; a count of 0 gives an empty list.
  for (std::size_t i = first; i < std::size_t{first} + count; ++i) out.emplace_back(detail::kManifestNames[i]);
  return out;
}

Permission permission_of(const detail::RawPermission& raw) {
  Permission p;
  p.identifier = std::string(raw.identifier);
  p.allowed_commands = names(raw.allowed_first, raw.allowed_count);
  p.denied_commands = names(raw.denied_first, raw.denied_count);
  // A first index of -1 leaves scope_allow unset; 0 or more with a count of 0 sets it to an empty
  // list.
  if (raw.scope_allow_first >= 0) {
    std::vector<json::Value> entries;
    entries.reserve(raw.scope_allow_count);
    for (std::size_t i = 0; i < raw.scope_allow_count; ++i) {
      const detail::RawScopeEntry& e = detail::kManifestScopeEntries[static_cast<std::size_t>(raw.scope_allow_first) + i];
      entries.push_back(json::Value::object({{std::string(e.member), json::Value(e.value)}}));
    }
    p.scope_allow = std::move(entries);
  }
  return p;
}

}  // namespace

ManifestTable build_manifest_table() {
  ManifestTable table;
  for (std::size_t m = 0; m < detail::kRawManifestCount; ++m) {
    const detail::RawManifest& raw = detail::kRawManifests[m];
    PermissionManifest manifest;
    manifest.default_set = PermissionSet{"default", "", names(raw.default_first, raw.default_count)};
    for (std::size_t i = raw.permissions_first; i < std::size_t{raw.permissions_first} + raw.permissions_count; ++i) {
      Permission p = permission_of(detail::kRawPermissions[i]);
      // Copied before p is moved from in the next statement.
      std::string key = p.identifier;
      // The end is the right hint while identifiers arrive in ascending order, which keeps each
      // insertion cheap. One out of order would still land in its place; a repeated one would be
      // dropped.
      manifest.permissions.emplace_hint(manifest.permissions.end(), std::move(key), std::move(p));
    }
    for (std::size_t i = raw.sets_first; i < std::size_t{raw.sets_first} + raw.sets_count; ++i) {
      const detail::RawPermissionSet& set = detail::kRawPermissionSets[i];
      manifest.permission_sets.emplace_hint(
          manifest.permission_sets.end(), std::string(set.identifier),
          PermissionSet{std::string(set.identifier), "", names(set.members_first, set.members_count)});
    }
    table.emplace_hint(table.end(), std::string(raw.key), std::move(manifest));
  }
  return table;
}

}  // namespace olvex::shell
