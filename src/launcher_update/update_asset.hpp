#pragma once
// Which file of a release fits the running build, and where it is fetched from. Pure: the
// platform facts come in as arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_update/release_records.hpp"

namespace olvex::launcher_update {

// The first asset whose kind is the wanted one ("portable" or "setup", ASCII case ignored),
// whose name is a plain file name and whose lower-cased name passes the operating-system rule
// and holds an alias of the architecture; none when no asset fits.
std::optional<LauncherReleaseAsset> select_update_asset(const std::vector<LauncherReleaseAsset>& assets,
                                                        std::string_view os_type, std::string_view arch,
                                                        bool is_portable);

struct UpdateAddresses {
  std::string primary;
  // Empty when there is no second address, or it is the primary one.
  std::string fallback;
};

// The mirror, else GitHub, as the primary https address in normalised form; GitHub as the second
// when it differs. None when neither is an https URL.
std::optional<UpdateAddresses> update_addresses(const launcher_config::LauncherAssetDownloads& downloads);

}  // namespace olvex::launcher_update
