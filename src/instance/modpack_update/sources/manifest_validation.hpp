#pragma once
// Whether a channel version can be used at all and, if so, the remote modpack built from it.
// Every refusal is the one code "MODPACK_UPDATE_REMOTE_INVALID", naming no entry and logging
// nothing; a refusal leaves no partial result. Also the two small shared steps: a channel URL
// made into a download, and manifest paths made "/"-separated and relative.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// The remote modpack in memory: its record, whose pack-sourced files carry the version id as
// stored, and the shared locators those files are read through, one per version id they name
// (a channel version's files name its own id only). A modpack of an archive has no locator.
struct RemoteModpack {
  StoredRemoteModpack record;
  std::map<std::int64_t, packs::PackLocatorHandle> locators;

  // The locator of the pack files of `version_id`; null when no file names that version.
  packs::PackLocatorHandle locator_for(std::int64_t version_id) const;
};

// Backslashes become "/", then every leading "/" goes; nothing else changes (the structural
// checks of a remote modpack come later and refuse what they must).
std::string normalize_rel_path(std::string_view path);

// An absolute URL (any scheme) as a download: no destination yet, no name, no SHA-1, no
// headers, resumable with 5 attempts.
utils::Result<std::unique_ptr<tasks::net::DownloadParam>, utils::OlvexError> parse_remote_url(std::string_view text);

// The locator is kept by the result (not copied); the caller keeps its own handle.
// The components of a MultiMC "mmc-pack.json" value, ordered by uid; a uid given twice keeps
// its last occurrence.
std::vector<ComponentRef> component_refs_from_mmc_pack(const json::Value& mmc_pack);

utils::Result<RemoteModpack, utils::OlvexError> validate_remote_manifest(const CampusVersion& version,
                                                                       const packs::PackLocatorHandle& locator);

}  // namespace olvex::instance::modpack_update::sources
