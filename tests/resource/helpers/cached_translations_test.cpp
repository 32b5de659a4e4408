/*
 * Puts known entries into the shared translation cache, then runs fill_translations_from_cache
 * over a list of records and checks each one against the result expected at the same index. A
 * record is filled when its platform and id together match an entry that has a text and it has no
 * translation yet; otherwise it stays as it was.
 */
#include "resource/helpers/cached_translations.hpp"

#include <gtest/gtest.h>

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceInfo;
using models::OtherResourceSource;

OtherResourceInfo record(std::string id, OtherResourceSource source, std::optional<std::string> translated = {}) {
  OtherResourceInfo info;
  info.id = std::move(id);
  info.source = source;
  info.translated_description = std::move(translated);
  return info;
}

TEST(CachedTranslationsTest, FillsOnlyMissingTranslationsOfThePlatformsFromTheCache) {
  {
    // The guard is held only inside this block, so the cache is unlocked again before the fill
    // below.
    LockedTranslationCache cache;
    translation_cache_insert(*cache, TranslationPlatform::CurseForge, "fill-238222", "CurseForge text");
    translation_cache_insert(*cache, TranslationPlatform::Modrinth, "fill-AANobbMI", "Modrinth text");
    // An entry without a text: the record that matches it ends up empty, just like one with no
    // entry.
    translation_cache_insert(*cache, TranslationPlatform::Modrinth, "fill-none", std::nullopt);
  }
  std::vector<OtherResourceInfo> records = {
      record("fill-238222", OtherResourceSource::CurseForge),
      record("fill-AANobbMI", OtherResourceSource::Modrinth),
      // The same id on the other platform has no entry.
      record("fill-238222", OtherResourceSource::Modrinth),
      record("fill-none", OtherResourceSource::Modrinth),
      record("fill-unknown", OtherResourceSource::Modrinth),
      record("fill-AANobbMI", OtherResourceSource::Modrinth, "already there"),
      record("fill-238222", OtherResourceSource::MultiMc),
      record("fill-238222", OtherResourceSource::Unknown),
  };
  fill_translations_from_cache(records);
  const std::optional<std::string> expected[] = {
      "CurseForge text", "Modrinth text", std::nullopt, std::nullopt, std::nullopt, "already there", std::nullopt,
      std::nullopt,
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].translated_description, expected[i]);
    EXPECT_EQ(records[i].translated_name, std::nullopt);
  }
}

}  // namespace
}  // namespace olvex::resource::helpers
