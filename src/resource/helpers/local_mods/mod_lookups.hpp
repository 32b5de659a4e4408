#pragma once
// The platform side of the local mod enrichment: one batch of a lookup asked on the sources in
// the configured order, each source only about the keys the ones before it did not settle. A
// failing source is logged and the next one asked; a batch always yields an outcome, and a key
// goes into `not_found` only when the last source asked answered without it.
//
// install_local_mod_lookups puts these, with the fingerprint lookup, the translation service
// and the mod database, into the slot through which the instance module's enrichment reaches
// the platforms.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/mods/remote_lookups.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::resource::helpers::local_mods {

namespace mods = instance::helpers::mods;

inline constexpr std::string_view kCurseForgeLookupTarget = "app_lib::resource::helpers::curseforge";

// A member of the version-files answer: only its project is read (empty when missing).
struct ModrinthVersionRef {
  std::string project_id;
  friend bool operator==(const ModrinthVersionRef&, const ModrinthVersionRef&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthVersionRef)

// POST "/version_files" with {"algorithm":"sha1","hashes":[...]}; `found` maps the digest to
// its project id. Member names of the answer are matched lower-cased.
boost::asio::awaitable<mods::DigestBatch> modrinth_version_files_lookup(shell::AppHandle app,
                                                                        std::vector<std::string> digests);

// GET "/projects?ids=[...]"; ids matched exactly.
boost::asio::awaitable<mods::ProjectBatch> modrinth_projects_lookup(shell::AppHandle app, std::vector<std::string> ids);

// POST "/mods" with {"modIds":[...],"filterPcOnly":false}; without an API key only the mirror.
boost::asio::awaitable<mods::CurseForgeModBatch> curseforge_mods_lookup(shell::AppHandle app,
                                                                        std::vector<std::uint64_t> ids);

// The request bodies, as sent.
std::string version_files_body(const std::vector<std::string>& digests);
std::string projects_ids_value(const std::vector<std::string>& ids);

void install_local_mod_lookups(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::local_mods
