/*
 * Keeps the translation cache between runs: it loads the JSON file, upgrades the older layout,
 * prunes what is old or surplus, and writes the result back. The cache has two maps, file path to
 * stamp and SHA-1 to translation, and a lookup goes through the first to reach the second. Loading
 * and pruning work on a cache without locking it; only saving takes the mutex of the managed
 * state, and it prunes under that lock before writing.
 */
#include "instance/helpers/mods/local_mod_translations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::mods {

// The spellings are stored in the cache file, so changing one would affect files already written.
OLVEX_ENUM_DEFINE(TranslationOrigin, variant("legacy", TranslationOrigin::Legacy),
                  variant("modrinth", TranslationOrigin::Modrinth),
                  variant("not_on_modrinth", TranslationOrigin::NotOnModrinth),
                  variant("curse_forge", TranslationOrigin::CurseForge), variant("nowhere", TranslationOrigin::Nowhere));

OLVEX_RECORD_DEFINE(LocalModTranslationEntry, "LocalModTranslationEntry", Lenient,
                    field("translated_name", &LocalModTranslationEntry::translated_name, Optional),
                    field("translated_description", &LocalModTranslationEntry::translated_description, Optional),
                    field("timestamp", &LocalModTranslationEntry::timestamp, Required),
                    field("origin", &LocalModTranslationEntry::origin, Defaulted));

// All four fields are Required: a stamp lacking its size, time or hash could not show that a file
// is unchanged.
OLVEX_RECORD_DEFINE(FileStamp, "FileStamp", Lenient, field("size", &FileStamp::size, Required),
                    field("modified_ms", &FileStamp::modified_ms, Required), field("sha1", &FileStamp::sha1, Required),
                    field("last_seen", &FileStamp::last_seen, Required));

std::optional<FileStampKey> file_stamp_key(const std::filesystem::path& path) {
  struct stat info {};
  // A negative time is refused before the cast below, which would turn it into a huge unsigned
  // number.
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  // Nanoseconds are cut down, not rounded: 1700000000 s and 123456789 ns give 1700000000123.
  // Stamps are compared for equality, so a different rounding would make unchanged files look
  // modified.
  return FileStampKey{static_cast<std::uint64_t>(info.st_size),
                      seconds * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000)};
}

// `version` reads as 0 when missing (a default of 3 would accept an unversioned file).
namespace {
std::uint32_t unversioned() { return 0; }
}  // namespace
OLVEX_RECORD_DEFINE(LocalModTranslationsCache, "LocalModTranslationsCache", Lenient,
                    field("version", &LocalModTranslationsCache::version, default_with(&unversioned)),
                    field("translations", &LocalModTranslationsCache::translations, Defaulted),
                    field("files", &LocalModTranslationsCache::files, Defaulted));

namespace {

std::filesystem::path cache_path(const std::filesystem::path& data_dir) { return data_dir / kLocalModTranslationsFile; }

// Drops the oldest entries past the cap: by the given time, then by key in byte order.
template <class Map, class TimeOf>
void cap_entries(Map& map, TimeOf time_of) {
  // At or below the cap nothing is copied or sorted.
  if (map.size() <= kCacheMaxEntries) return;
  std::vector<std::pair<std::uint64_t, std::string>> order;
  order.reserve(map.size());
  for (const auto& [key, value] : map) order.emplace_back(time_of(value), key);
  // Pairs compare by time first and by key second, so the entries to drop come to the front. With
  // 5003 entries the excess is 3, and order[0] to order[2] are erased.
  std::sort(order.begin(), order.end());
  const std::size_t excess = map.size() - kCacheMaxEntries;
  for (std::size_t i = 0; i < excess; ++i) map.erase(order[i].second);
}

}  // namespace

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without this clamp a clock before 1970 would become a huge number, and pruning would then take
  // every entry for outdated.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

LocalModTranslationsCache load_local_mod_translations(const std::filesystem::path& data_dir) {
  const auto text = utils::read_file(cache_path(data_dir));
  if (!text) return {};
  LocalModTranslationsCache read;
  if (!codec::decode_text(*text, read)) return {};
  // Version 2 is upgraded in memory only; the file changes with the next save.
  if (read.version == 2) {
    for (auto it = read.translations.begin(); it != read.translations.end();) {
      LocalModTranslationEntry& entry = it->second;
      if (entry.origin == TranslationOrigin::Legacy) {
        if (!entry.translated_name && !entry.translated_description) {
          // erase returns the following element, so the loop must go on without the increment at
          // its end.
          it = read.translations.erase(it);
          continue;
        }
        entry.origin = TranslationOrigin::Modrinth;
      }
      ++it;
    }
    read.version = kLocalModTranslationsVersion;
  }
  // Checked after the upgrade, so a version 2 file passes while any other number gives an empty
  // cache.
  if (read.version != kLocalModTranslationsVersion) return {};
  return read;
}

void prune_local_mod_translations(LocalModTranslationsCache& cache, std::uint64_t now_seconds) {
  // With now = 1700000000 the cutoff is 1697408000, and an entry stamped exactly then is kept. For
  // a clock within the first 30 days of 1970 the cutoff is 0 and age removes nothing.
  const std::uint64_t cutoff = now_seconds > kCachePruneSeconds ? now_seconds - kCachePruneSeconds : 0;
  // The maps are pruned independently, so a file stamp can outlive the translation its hash points
  // to; readers have to cope with that.
  std::erase_if(cache.translations, [cutoff](const auto& item) { return item.second.timestamp < cutoff; });
  std::erase_if(cache.files, [cutoff](const auto& item) { return item.second.last_seen < cutoff; });
  cap_entries(cache.translations, [](const LocalModTranslationEntry& e) { return e.timestamp; });
  cap_entries(cache.files, [](const FileStamp& f) { return f.last_seen; });
}

utils::Result<void, std::string> save_local_mod_translations(ManagedLocalModTranslations& managed,
                                                             const std::filesystem::path& data_dir,
                                                             std::uint64_t now_seconds) {
  // The mutex is not recursive, so the caller must not hold it. It covers the write as well, so
  // the cache cannot change while it is being written.
  const std::scoped_lock lock(managed.mutex);
  prune_local_mod_translations(managed.cache, now_seconds);
  auto saved = storage::save_json_file(managed.cache, cache_path(data_dir));
  if (!saved) return utils::fail(saved.error().error.to_string());
  return utils::ok;
}

}  // namespace olvex::instance::helpers::mods
