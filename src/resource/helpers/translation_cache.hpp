#pragma once
// What the mirror's translation service answered about resource ids in this run: for each
// platform and id, the translated description or the fact that there is none. One per process,
// in memory only, at most 2,000 entries; the entry inserted first goes first, and neither a
// lookup nor a replaced value makes an entry younger.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace olvex::resource::helpers {

enum class TranslationPlatform : std::uint8_t { Modrinth, CurseForge };

// "Modrinth", "CurseForge", as log lines print it.
std::string_view translation_platform_name(TranslationPlatform platform) noexcept;

// The translated description, or none when the service has no translation for the id.
using CachedTranslation = std::optional<std::string>;

class ResourceTranslationCache {
 public:
  static constexpr std::size_t kCapacity = 2000;

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Key {
    TranslationPlatform platform;
    std::string id;  // exact bytes: case matters, nothing trimmed
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  friend const CachedTranslation* translation_cache_get(const ResourceTranslationCache& cache,
                                                        TranslationPlatform platform, std::string_view id);
  friend void translation_cache_insert(ResourceTranslationCache& cache, TranslationPlatform platform, std::string id,
                                       CachedTranslation value);

  std::deque<Key> order_;  // the keys of entries_, by first insertion, oldest first
  std::unordered_map<Key, CachedTranslation, KeyHash> entries_;
};

// The entry of the id, or null when it has none. The pointer is good until the next insertion.
const CachedTranslation* translation_cache_get(const ResourceTranslationCache& cache, TranslationPlatform platform,
                                               std::string_view id);

// A new key goes to the back of the order and the oldest entries beyond the capacity go; a key
// already there takes the new value and keeps its place.
void translation_cache_insert(ResourceTranslationCache& cache, TranslationPlatform platform, std::string id,
                              CachedTranslation value);

// The process-wide cache, locked while this lives; created empty on first use. Hold it only
// for lookups and insertions, never across a wait. A holder that failed leaves the cache usable.
class LockedTranslationCache {
 public:
  LockedTranslationCache();
  ResourceTranslationCache& operator*() const noexcept { return *cache_; }
  ResourceTranslationCache* operator->() const noexcept { return cache_; }

 private:
  std::unique_lock<std::mutex> lock_;
  ResourceTranslationCache* cache_;
};

}  // namespace olvex::resource::helpers
