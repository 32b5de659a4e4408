#pragma once
// Finding local files on CurseForge by their fingerprints: one POST to "/fingerprints" per
// source, the next source asked only about what is still unmatched. The fingerprints are made
// unique first, so a file listed twice is one question.

#include <cstdint>
#include <map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/platforms/curseforge/records.hpp"
#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::curseforge {

using FingerprintFiles = std::map<std::uint32_t, instance::platforms::curseforge::CurseForgeFile>;

// The matched files by fingerprint, among the fingerprints asked: a match without a file is
// skipped; one whose file says fingerprint 0 counts for the fingerprint asked when exactly one
// was; a later match for the same fingerprint replaces the earlier.
FingerprintFiles index_fingerprint_matches(
    const std::vector<instance::platforms::curseforge::CurseForgeFingerprintMatch>& matches,
    const std::vector<std::uint32_t>& asked);

// The files found, by fingerprint; fingerprints the last source asked answered without a
// match are simply missing. "NO_DOWNLOAD_API" when no source is left (the official API needs a
// key), "NETWORK_ERROR" when some fingerprint was neither matched nor answered as unknown
// because the last source asked failed.
boost::asio::awaitable<utils::Result<FingerprintFiles, utils::OlvexError>> curseforge_fingerprint_files(
    shell::AppHandle app, std::vector<std::uint32_t> fingerprints);

// The same, each file as the pages' file record.
boost::asio::awaitable<utils::Result<std::map<std::uint32_t, models::OtherResourceFileInfo>, utils::OlvexError>>
curseforge_fingerprint_lookup(shell::AppHandle app, std::vector<std::uint32_t> fingerprints);

}  // namespace olvex::resource::helpers::curseforge
