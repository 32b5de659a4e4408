#include "resource/helpers/translation_cache.hpp"

#include <functional>

namespace olvex::resource::helpers {

namespace {

struct SharedCache {
  std::mutex mutex;
  ResourceTranslationCache cache;
};

SharedCache& shared_cache() {
  static SharedCache shared;
  return shared;
}

}  // namespace

std::string_view translation_platform_name(TranslationPlatform platform) noexcept {
  return platform == TranslationPlatform::CurseForge ? "CurseForge" : "Modrinth";
}

std::size_t ResourceTranslationCache::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::string>{}(key.id) * 31 + static_cast<std::size_t>(key.platform);
}

const CachedTranslation* translation_cache_get(const ResourceTranslationCache& cache, TranslationPlatform platform,
                                               std::string_view id) {
  auto found = cache.entries_.find(ResourceTranslationCache::Key{platform, std::string(id)});
  return found == cache.entries_.end() ? nullptr : &found->second;
}

void translation_cache_insert(ResourceTranslationCache& cache, TranslationPlatform platform, std::string id,
                              CachedTranslation value) {
  ResourceTranslationCache::Key key{platform, std::move(id)};
  if (auto found = cache.entries_.find(key); found != cache.entries_.end()) {
    found->second = std::move(value);
    return;
  }
  cache.entries_.emplace(key, std::move(value));
  cache.order_.push_back(std::move(key));
  while (cache.entries_.size() > ResourceTranslationCache::kCapacity && !cache.order_.empty()) {
    cache.entries_.erase(cache.order_.front());
    cache.order_.pop_front();
  }
}

LockedTranslationCache::LockedTranslationCache()
    : lock_(shared_cache().mutex), cache_(&shared_cache().cache) {}

}  // namespace olvex::resource::helpers
