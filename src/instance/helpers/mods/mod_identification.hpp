#pragma once
// What a mod file is and what it is called, for the enrichment of the local mod list: every
// file gets a key, the SHA-1 of its content (reused from the translation cache while the
// file's size and modification time are unchanged); keys without a fresh cached result are
// asked on Modrinth by digest, and the files Modrinth does not know on CurseForge by
// fingerprint. Display names come from the built-in mod database, descriptions from the
// translation service. Every result worth keeping goes into the translation cache; a result
// made without an answer of the translation service is handed back but not kept, so a later
// run asks again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/mods/mod_lookup_result.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::mods {

inline constexpr std::string_view kRemoteLogTarget = "app_lib::instance::helpers::mods::remote";
inline constexpr std::size_t kDigestBatch = 125;
inline constexpr std::size_t kModrinthProjectBatch = 25;
inline constexpr std::size_t kFingerprintBatch = 50;
inline constexpr std::size_t kCurseForgeModBatch = 25;
inline constexpr std::size_t kLookupsInFlight = 4;

struct CurseForgeCandidate {
  std::string key;
  std::filesystem::path path;
};

// One key per path, in the paths' order; none for a file whose metadata cannot be read, that
// was modified before 1970, or that cannot be hashed. Four files at a time.
boost::asio::awaitable<std::vector<std::optional<std::string>>> compute_mod_file_keys(
    shell::AppHandle app, std::vector<std::filesystem::path> paths);

// The fresh cached results of the keys, and Modrinth's answers for the others.
boost::asio::awaitable<ModLookupResults> lookup_mod_entries(shell::AppHandle app, std::vector<std::string> keys);

// Only what CurseForge answered for the candidates.
boost::asio::awaitable<ModLookupResults> lookup_curseforge_entries(shell::AppHandle app,
                                                                   std::vector<CurseForgeCandidate> candidates);

}  // namespace olvex::instance::helpers::mods
