#pragma once
// The constant tables behind the permission manifests and the command access table
// (manifest_data.cpp). Only permission_manifest.cpp and access_table.cpp read them: everything
// else sees the built ManifestTable and AccessTable of the application context.
//
// Lists are runs of kManifestNames (first index, count); a scope list is a run of
// kManifestScopeEntries, with a first index of -1 for an absent list (an empty list and an
// absent one are different values).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace olvex::shell::detail {

struct RawScopeEntry {
  std::string_view member;  // "path" or "url"
  std::string_view value;
};

struct RawPermission {
  std::string_view identifier;
  std::uint16_t allowed_first;
  std::uint16_t allowed_count;
  std::uint16_t denied_first;
  std::uint16_t denied_count;
  std::int16_t scope_allow_first;
  std::uint16_t scope_allow_count;
};

struct RawPermissionSet {
  std::string_view identifier;
  std::uint16_t members_first;
  std::uint16_t members_count;
};

// One manifest: its default set's members, then its runs of kRawPermissions and
// kRawPermissionSets (each in byte order of the identifiers).
struct RawManifest {
  std::string_view key;
  std::uint16_t default_first;
  std::uint16_t default_count;
  std::uint16_t permissions_first;
  std::uint16_t permissions_count;
  std::uint16_t sets_first;
  std::uint16_t sets_count;
};

// The two window lists of the grants.
enum RawWindowList : std::uint8_t { kAllWindows, kLauncherWindows };

struct RawGrant {
  std::string_view key;
  RawWindowList windows;
  std::uint8_t scope_number;  // 0: none
};

extern const std::string_view kManifestNames[];
extern const RawScopeEntry kManifestScopeEntries[];
extern const RawPermission kRawPermissions[];
extern const std::size_t kRawPermissionCount;
extern const RawPermissionSet kRawPermissionSets[];
extern const std::size_t kRawPermissionSetCount;
extern const RawManifest kRawManifests[];
extern const std::size_t kRawManifestCount;
extern const RawGrant kRawGrants[];
extern const std::size_t kRawGrantCount;

// The default window icon: 32 x 32 RGBA pixels, rows top to bottom.
inline constexpr std::uint32_t kDefaultIconSide = 32;
extern const std::uint8_t kDefaultIconRgba[kDefaultIconSide * kDefaultIconSide * 4];

}  // namespace olvex::shell::detail
