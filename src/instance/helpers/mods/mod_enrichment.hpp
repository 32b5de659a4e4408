#pragma once
// The last step of a mod listing: translations the cache already holds are filled into the
// records, and the files whose translation is missing, stale or tied to a changed file are
// handed to one background enrichment run per instance. A newer listing of the instance takes
// the registry entry over, so a superseded run never emits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/mods/local_mod_info.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::mods {

struct LocalModTranslationsCache;

inline constexpr std::string_view kLocalModUpdatesEvent = "olvex:local-mod-updates";
inline constexpr std::string_view kEnrichLogTarget = "app_lib::instance::helpers::mods::enrich";

// What the pages learn of one file: its path as listed and the texts of its key's result.
struct LocalModUpdate {
  std::filesystem::path file_path;
  std::optional<std::string> translated_name;
  std::optional<std::string> translated_description;
};

// {"instanceId","mods":[{"filePath","translatedName","translatedDescription"}]}, absent texts as
// null; none when a path is not valid UTF-8 (the event is then not sent).
std::optional<json::Value> local_mod_updates_payload(const std::string& instance_id,
                                                     const std::vector<LocalModUpdate>& updates);

// Fills the records' translations from the cache (matching stamps get last_seen = now) and
// answers the pending paths, in the records' order.
std::vector<std::filesystem::path> apply_cached_translations(LocalModTranslationsCache& cache,
                                                             std::vector<LocalModInfo>& records,
                                                             std::uint64_t now_seconds);
// The same on the managed cache; no cache registered leaves every file pending.
std::vector<std::filesystem::path> apply_cached_translations(const shell::AppHandle& app,
                                                             std::vector<LocalModInfo>& records);

// Registers the listing under a new generation, cancelling the instance's earlier run, and
// starts a run for the pending files when there are any. The run keys the files, asks
// Modrinth, saves the cache and sends one "olvex:local-mod-updates"; then it asks CurseForge
// about the files Modrinth does not know, saves again and sends a second event. Nothing else of
// it reaches the pages, and a run a newer listing has superseded sends nothing.
void start_local_mod_enrichment(const shell::AppHandle& app, const std::string& instance_id,
                                std::vector<std::filesystem::path> pending);

// Whether the run of this generation still owns the instance's entry.
bool local_mod_enrichment_is_current(const std::string& instance_id, std::uint64_t generation);

}  // namespace olvex::instance::helpers::mods
