/*
 * Fills missing translated descriptions in a list of records from the shared translation cache,
 * after mapping each record's source to a translation platform.
 */
#include "resource/helpers/cached_translations.hpp"

namespace olvex::resource::helpers {

std::optional<TranslationPlatform> translation_platform_of(models::OtherResourceSource source) noexcept {
  switch (source) {
    case models::OtherResourceSource::CurseForge:
      return TranslationPlatform::CurseForge;
    case models::OtherResourceSource::Modrinth:
      return TranslationPlatform::Modrinth;
    case models::OtherResourceSource::Unknown:
    case models::OtherResourceSource::MultiMc:
      break;
  }
  return std::nullopt;
}

void fill_translations_from_cache(std::span<models::OtherResourceInfo> records) {
  for (models::OtherResourceInfo& record : records) {
    if (record.translated_description) continue;
    const auto platform = translation_platform_of(record.source);
    if (!platform) continue;
    // Locked per record, so a long page never keeps the translation requests waiting.
    LockedTranslationCache cache;
    // The pointer is used only while the lock is held, and the text is copied into the record
    // before the lock goes at the end of this turn. Null means no entry, and an entry without a
    // value means a cached absence of translation; both leave the record alone.
    const CachedTranslation* cached = translation_cache_get(*cache, *platform, record.id);
    if (cached != nullptr && cached->has_value()) record.translated_description = **cached;
  }
}

}  // namespace olvex::resource::helpers
