#pragma once
// The local mod translation cache, "local_mod_translations.json" in the application data
// folder: for each mod file path the size and modification time at which its SHA-1 was taken,
// and for each SHA-1 the translated name and description found for it, when, and where the
// lookup ended. Loaded once at set-up; the enrichment saves it after each lookup phase.
//
// Saving prunes what has not been seen for 30 days and keeps at most the 5000 newest of each
// map. Time arithmetic saturates, so a clock before 1970 or a far-future stamp cannot wrap.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::mods {

inline constexpr std::string_view kLocalModTranslationsFile = "local_mod_translations.json";
inline constexpr std::uint32_t kLocalModTranslationsVersion = 3;
inline constexpr std::uint64_t kTranslationFreshSeconds = 86400;
inline constexpr std::uint64_t kCachePruneSeconds = 2592000;
inline constexpr std::size_t kCacheMaxEntries = 5000;

// Declared order is the order of the spellings: legacy, modrinth, not_on_modrinth, curse_forge,
// nowhere.
enum class TranslationOrigin : std::uint8_t { Legacy, Modrinth, NotOnModrinth, CurseForge, Nowhere };
OLVEX_ENUM_DECLARE(TranslationOrigin)

struct LocalModTranslationEntry {
  std::optional<std::string> translated_name;
  std::optional<std::string> translated_description;
  std::uint64_t timestamp = 0;  // seconds since 1970
  TranslationOrigin origin = TranslationOrigin::Legacy;
  friend bool operator==(const LocalModTranslationEntry&, const LocalModTranslationEntry&) = default;
};
OLVEX_RECORD_DECLARE(LocalModTranslationEntry)

struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string sha1;
  std::uint64_t last_seen = 0;  // seconds since 1970
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
OLVEX_RECORD_DECLARE(FileStamp)

// The file's size and modification time in whole milliseconds; none when its metadata cannot
// be read or it was modified before 1970.
struct FileStampKey {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};
std::optional<FileStampKey> file_stamp_key(const std::filesystem::path& path);

struct LocalModTranslationsCache {
  std::uint32_t version = kLocalModTranslationsVersion;
  std::map<std::string, LocalModTranslationEntry> translations;  // by lower-case SHA-1
  std::map<std::string, FileStamp> files;                        // by the file's path as text
  friend bool operator==(const LocalModTranslationsCache&, const LocalModTranslationsCache&) = default;
};
OLVEX_RECORD_DECLARE(LocalModTranslationsCache)

// Seconds since 1970 by the system clock; 0 before 1970.
std::uint64_t unix_seconds_now();

// The managed state. A plain mutex on purpose: a task that failed while holding it leaves
// nothing half-written that the next user could not live with, so the cache stays usable.
struct ManagedLocalModTranslations {
  std::mutex mutex;
  LocalModTranslationsCache cache;
  // The application data folder the cache is saved into.
  std::filesystem::path data_dir;
  // Seconds since 1970 (0 before); tests stand a fixed clock in.
  std::function<std::uint64_t()> now = &unix_seconds_now;
};

// Never fails: a missing, unreadable or malformed file, or an unknown version, gives the empty
// cache of version 3. Version 2 is migrated: its "legacy" entries without any text are dropped,
// the others become "modrinth".
LocalModTranslationsCache load_local_mod_translations(const std::filesystem::path& data_dir);

// Removes what is older than the cut-off (now - 30 days, saturating at 0) and, past 5000
// entries in a map, the oldest (ties by key in byte order).
void prune_local_mod_translations(LocalModTranslationsCache& cache, std::uint64_t now_seconds);

// Prunes and writes the whole cache atomically, holding the lock throughout; the folder is
// created when missing. The error text is for the caller, which drops it.
utils::Result<void, std::string> save_local_mod_translations(ManagedLocalModTranslations& managed,
                                                             const std::filesystem::path& data_dir,
                                                             std::uint64_t now_seconds);

// a + b without wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace olvex::instance::helpers::mods
