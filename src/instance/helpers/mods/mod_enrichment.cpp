#include "instance/helpers/mods/mod_enrichment.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>

#include "instance/helpers/mods/local_mod_translations.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {
namespace {

struct RegistryEntry {
  std::uint64_t generation = 0;
  std::optional<runtime::AbortHandle> cancel;
};

struct EnrichmentRegistry {
  std::mutex mutex;
  std::map<std::string, RegistryEntry> entries;
  std::uint64_t counter = 0;
};

EnrichmentRegistry& registry() {
  static EnrichmentRegistry instance;
  return instance;
}

std::uint64_t register_listing(const std::string& instance_id) {
  EnrichmentRegistry& reg = registry();
  std::optional<runtime::AbortHandle> earlier;
  std::uint64_t generation = 0;
  {
    const std::scoped_lock lock(reg.mutex);
    generation = ++reg.counter;
    RegistryEntry& entry = reg.entries[instance_id];
    entry.generation = generation;
    earlier = std::exchange(entry.cancel, std::nullopt);
  }
  if (earlier) earlier->abort();
  return generation;
}

void finish(const std::string& instance_id, std::uint64_t generation) {
  EnrichmentRegistry& reg = registry();
  const std::scoped_lock lock(reg.mutex);
  const auto it = reg.entries.find(instance_id);
  if (it != reg.entries.end() && it->second.generation == generation) reg.entries.erase(it);
}

}  // namespace

std::optional<FileStampKey> file_stamp_key(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  return FileStampKey{static_cast<std::uint64_t>(info.st_size),
                      seconds * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000)};
}

namespace {

std::vector<std::optional<FileStampKey>> stamps_of(const std::vector<LocalModInfo>& records) {
  std::vector<std::optional<FileStampKey>> stamps;
  stamps.reserve(records.size());
  for (const auto& record : records) stamps.push_back(file_stamp_key(record.file_path));
  return stamps;
}

std::vector<std::filesystem::path> apply_with_stamps(LocalModTranslationsCache& cache, std::vector<LocalModInfo>& records,
                                                     const std::vector<std::optional<FileStampKey>>& stamps,
                                                     std::uint64_t now_seconds) {
  std::vector<std::filesystem::path> pending;
  for (std::size_t i = 0; i < records.size(); ++i) {
    LocalModInfo& record = records[i];
    const auto stamp_it = cache.files.find(utils::utf8_lossy(record.file_path.string()));
    if (!stamps[i] || stamp_it == cache.files.end() || stamp_it->second.size != stamps[i]->size ||
        stamp_it->second.modified_ms != stamps[i]->modified_ms) {
      pending.push_back(record.file_path);
      continue;
    }
    stamp_it->second.last_seen = now_seconds;
    const auto entry = cache.translations.find(stamp_it->second.sha1);
    if (entry == cache.translations.end()) {
      pending.push_back(record.file_path);
      continue;
    }
    record.translated_name = entry->second.translated_name;
    record.translated_description = entry->second.translated_description;
    if (entry->second.origin == TranslationOrigin::NotOnModrinth ||
        now_seconds > saturating_add(entry->second.timestamp, kTranslationFreshSeconds)) {
      pending.push_back(record.file_path);
    }
  }
  return pending;
}

}  // namespace

std::vector<std::filesystem::path> apply_cached_translations(LocalModTranslationsCache& cache,
                                                             std::vector<LocalModInfo>& records,
                                                             std::uint64_t now_seconds) {
  return apply_with_stamps(cache, records, stamps_of(records), now_seconds);
}

std::vector<std::filesystem::path> apply_cached_translations(const shell::AppHandle& app,
                                                             std::vector<LocalModInfo>& records) {
  auto* managed = app.try_state<ManagedLocalModTranslations>();
  if (managed == nullptr) {
    std::vector<std::filesystem::path> all;
    for (const auto& record : records) all.push_back(record.file_path);
    return all;
  }
  // The files' metadata is read before the lock: the lock is only for the map work.
  const auto stamps = stamps_of(records);
  const std::uint64_t now = unix_seconds_now();
  const std::scoped_lock lock(managed->mutex);
  return apply_with_stamps(managed->cache, records, stamps, now);
}

void start_local_mod_enrichment(const shell::AppHandle& app, const std::string& instance_id,
                                std::vector<std::filesystem::path> pending) {
  (void)app;
  const std::uint64_t generation = register_listing(instance_id);
  // The remote lookups are not built yet: nothing is started, the entry is released.
  (void)pending;
  finish(instance_id, generation);
}

bool local_mod_enrichment_is_current(const std::string& instance_id, std::uint64_t generation) {
  EnrichmentRegistry& reg = registry();
  const std::scoped_lock lock(reg.mutex);
  const auto it = reg.entries.find(instance_id);
  return it != reg.entries.end() && it->second.generation == generation;
}

}  // namespace olvex::instance::helpers::mods
