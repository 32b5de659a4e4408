#pragma once
// What the enrichment of the local mod list needs from the resource platforms, as one managed
// slot: the platform clients live in a later module, which installs the slot at set-up. Each
// lookup takes one batch of keys and never fails; what it could not settle is simply absent.
// Without the slot a run identifies nothing and sends nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/platforms/curseforge/records.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::mods {

// One batch: `found` holds the keys a source answered with a record; `not_found` the keys still
// without one when the last source asked did answer. A key in neither had no usable answer.
template <class Key, class Record>
struct LookupBatchOutcome {
  std::vector<Key> keys;
  std::unordered_map<Key, Record> found;
  std::unordered_set<Key> not_found;
};

enum class ModPlatform : std::uint8_t { Modrinth, CurseForge };

// The translated descriptions found, and the ids the translation service has given no answer
// for at all (not even that there is none).
struct ModTranslations {
  std::map<std::string, std::string> texts;
  std::set<std::string> unanswered;
};

using DigestBatch = LookupBatchOutcome<std::string, std::string>;
using ProjectBatch = LookupBatchOutcome<std::string, platforms::modrinth::ModrinthProjectBrief>;
// The identification reads a mod's slug and class.
using CurseForgeModBatch = LookupBatchOutcome<std::uint64_t, platforms::curseforge::CurseForgeMod>;
// Fingerprint to the mod id of its file; none when the batch failed.
using FingerprintMatches = std::optional<std::map<std::uint32_t, std::uint64_t>>;

struct LocalModRemoteLookups {
  std::function<boost::asio::awaitable<DigestBatch>(shell::AppHandle, std::vector<std::string>)> modrinth_version_files;
  std::function<boost::asio::awaitable<ProjectBatch>(shell::AppHandle, std::vector<std::string>)> modrinth_projects;
  std::function<boost::asio::awaitable<FingerprintMatches>(shell::AppHandle, std::vector<std::uint32_t>)>
      curseforge_fingerprints;
  std::function<boost::asio::awaitable<CurseForgeModBatch>(shell::AppHandle, std::vector<std::uint64_t>)>
      curseforge_mods;
  std::function<boost::asio::awaitable<ModTranslations>(shell::AppHandle, ModPlatform, std::vector<std::string>)>
      translations;
  // The built-in mod database's display name; none unless the kind is "mod".
  std::function<std::optional<std::string>(const shell::AppHandle&, std::string_view slug, std::string_view kind,
                                           ModPlatform)>
      chinese_name;
  // The file's CurseForge fingerprint, computed off the runtime's workers; none when unreadable.
  std::function<boost::asio::awaitable<std::optional<std::uint32_t>>(std::filesystem::path)> fingerprint;
};

}  // namespace olvex::instance::helpers::mods
