/*
 * Pins down the rules of the bounded translation cache: what makes a key, which entry leaves when
 * the cache is full, and what a replaced value does to the order. A lookup gives a pointer, where
 * null means an unknown key and an empty optional means a known id without a translation. Three
 * tests fill a cache of their own; the last one goes through LockedTranslationCache to the shared
 * one.
 */
#include "resource/helpers/translation_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvex::resource::helpers {
namespace {

constexpr auto kModrinth = TranslationPlatform::Modrinth;
constexpr auto kCurseForge = TranslationPlatform::CurseForge;

std::string id_of(std::size_t n) { return "id-" + std::to_string(n); }

// The cache after ids 0 to count - 1 went in on Modrinth, each with a text.
void fill(ResourceTranslationCache& cache, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) translation_cache_insert(cache, kModrinth, id_of(n), "text " + id_of(n));
}

TEST(ResourceTranslationCacheTest, TheFirstInsertedGoesFirstOnceFull) {
  ResourceTranslationCache cache;
  // Fills the cache exactly to its limit, so nothing has been pushed out yet and id-0 is the
  // oldest entry.
  fill(cache, ResourceTranslationCache::kCapacity);
  EXPECT_EQ(cache.size(), 2000u);
  // Reading the oldest entry does not protect it.
  ASSERT_NE(translation_cache_get(cache, kModrinth, id_of(0)), nullptr);
  translation_cache_insert(cache, kModrinth, "one more", std::nullopt);
  EXPECT_EQ(cache.size(), 2000u);
  EXPECT_EQ(translation_cache_get(cache, kModrinth, id_of(0)), nullptr);
  ASSERT_NE(translation_cache_get(cache, kModrinth, id_of(1)), nullptr);
  EXPECT_EQ(*translation_cache_get(cache, kModrinth, id_of(1)), "text id-1");
  // An entry without a translation counts and goes like any other once it is the oldest.
  ASSERT_NE(translation_cache_get(cache, kModrinth, "one more"), nullptr);
  EXPECT_FALSE(translation_cache_get(cache, kModrinth, "one more")->has_value());
  // The cache now holds id-1 to id-1999 and then "one more". These 1999 new keys push out exactly
  // the entries before it, which leaves it the oldest, and the next insert removes it. The ids
  // repeat Modrinth ones but count as new keys under CurseForge.
  for (std::size_t n = 0; n < 1999; ++n) translation_cache_insert(cache, kCurseForge, id_of(n), std::nullopt);
  EXPECT_NE(translation_cache_get(cache, kModrinth, "one more"), nullptr);
  translation_cache_insert(cache, kCurseForge, "last", std::nullopt);
  EXPECT_EQ(translation_cache_get(cache, kModrinth, "one more"), nullptr);
  EXPECT_EQ(cache.size(), 2000u);
}

TEST(ResourceTranslationCacheTest, AReplacedValueKeepsItsPlace) {
  ResourceTranslationCache cache;
  fill(cache, ResourceTranslationCache::kCapacity);
  // The key exists already, so the full cache neither grows nor evicts anything. A text can give
  // way to "no translation" and come back later.
  translation_cache_insert(cache, kModrinth, id_of(0), std::nullopt);
  EXPECT_EQ(cache.size(), 2000u);
  ASSERT_NE(translation_cache_get(cache, kModrinth, id_of(0)), nullptr);
  EXPECT_FALSE(translation_cache_get(cache, kModrinth, id_of(0))->has_value());
  translation_cache_insert(cache, kModrinth, id_of(0), "again");
  EXPECT_EQ(*translation_cache_get(cache, kModrinth, id_of(0)), "again");
  // Still the oldest: the next new key pushes it out, and only it.
  translation_cache_insert(cache, kModrinth, "new", "x");
  EXPECT_EQ(translation_cache_get(cache, kModrinth, id_of(0)), nullptr);
  // Had the replacements moved id-0 to the back, id-1 would have been the one to go.
  EXPECT_NE(translation_cache_get(cache, kModrinth, id_of(1)), nullptr);
}

TEST(ResourceTranslationCacheTest, KeysArePlatformAndExactId) {
  ResourceTranslationCache cache;
  translation_cache_insert(cache, kModrinth, "AANobbMI", "modrinth text");
  translation_cache_insert(cache, kCurseForge, "AANobbMI", std::nullopt);
  // Differs from the first key in case alone and still gets an entry of its own.
  translation_cache_insert(cache, kModrinth, "aanobbmi", "lower case");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(*translation_cache_get(cache, kModrinth, "AANobbMI"), "modrinth text");
  EXPECT_FALSE(translation_cache_get(cache, kCurseForge, "AANobbMI")->has_value());
  EXPECT_EQ(*translation_cache_get(cache, kModrinth, "aanobbmi"), "lower case");
  // Ids are not trimmed, so a leading space makes another key.
  EXPECT_EQ(translation_cache_get(cache, kModrinth, " AANobbMI"), nullptr);
  EXPECT_EQ(translation_cache_get(cache, kCurseForge, "aanobbmi"), nullptr);
}

TEST(ResourceTranslationCacheTest, TheProcessWideCacheOutlivesAHolderThatFailed) {
  try {
    LockedTranslationCache cache;
    translation_cache_insert(*cache, kCurseForge, "238222", "shared");
    // Unwinding destroys the holder while the exception leaves the block. It has to give up the
    // cache with its content intact, or the second holder below could not find the entry.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  LockedTranslationCache cache;
  ASSERT_NE(translation_cache_get(*cache, kCurseForge, "238222"), nullptr);
  EXPECT_EQ(*translation_cache_get(*cache, kCurseForge, "238222"), "shared");
  EXPECT_EQ(translation_platform_name(kCurseForge), "CurseForge");
  EXPECT_EQ(translation_platform_name(kModrinth), "Modrinth");
}

}  // namespace
}  // namespace olvex::resource::helpers
