#pragma once
// The permission manifests: for every namespace of shell commands (the shell core's "core:*"
// namespaces and the plugins), which permissions exist, what each allows, denies or scopes, and
// the namespace's default set. Fixed data, built once with the application context.
//
//   const PermissionManifest& fs = context.manifests.at("fs");
//   const Permission& p = fs.permissions.at("allow-write-file");   // write_file, open, write

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/json/value.hpp"

namespace olvex::shell {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // Scope entries are JSON objects of one member, "path" or "url". Absent and empty differ.
  std::optional<std::vector<json::Value>> scope_allow;
  std::optional<std::vector<json::Value>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;

  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // In declared order: identifiers of the same manifest, or "<manifest key>:<identifier>".
  std::vector<std::string> permissions;

  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

// Maps are ordered by the byte order of their keys (std::less on the key text).
struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<json::Value> scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// The 21 manifests of this build, from the constant tables.
ManifestTable build_manifest_table();

}  // namespace olvex::shell
