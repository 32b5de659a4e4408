/*
 * Exercises the on-disk cache of mod translations and file stamps through its load, prune and save
 * functions, using real files in temporary directories. Loading is all or nothing: text that fails
 * a check yields a cache equal to a default-constructed one. Pruning takes the current time as an
 * argument, so the age limits are tested at their exact second without waiting. Saving prunes
 * first, and the last test reads the written text both raw and through the loader.
 */
#include "instance/helpers/mods/local_mod_translations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers::mods {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& dir, const std::string& text) {
  std::ofstream(dir / kLocalModTranslationsFile, std::ios::binary) << text;
}

// Pads to 40 characters with leading zeros so that string order equals numeric order for
// non-negative numbers. The pruning test relies on this: sha(0) sorts before every other key it
// creates.
std::string sha(int i) {
  std::string key = std::to_string(i);
  return std::string(40 - key.size(), '0') + key;
}

TEST(LocalModTranslationsTest, UnreadableFilesAndUnknownVersionsLoadEmpty) {
  const std::string good =
      R"({"version":3,"translations":{"ab":{"translated_name":"N","translated_description":null,"timestamp":5,"origin":"curse_forge"}},)"
      R"("files":{"/m/a.jar":{"size":1,"modified_ms":2,"sha1":"ab","last_seen":3}}})";
  // One bad entry discards the whole file. The last five cases are a missing version, an unknown
  // origin, a missing timestamp, a stamp without sha1, and valid JSON followed by extra text.
  const std::vector<std::string> empty_cases = {
      "",
      R"({"version":1,"translations":{"ab":{"timestamp":5}}})",
      R"({"version":4,"translations":{"ab":{"timestamp":5}}})",
      R"({"translations":{"ab":{"timestamp":5}}})",
      R"({"version":3,"translations":{"ab":{"timestamp":5,"origin":"elsewhere"}}})",
      R"({"version":3,"translations":{"ab":{"origin":"modrinth"}}})",
      R"({"version":3,"files":{"x":{"size":1,"modified_ms":2,"last_seen":3}}})",
      good + " x",
  };
  const LocalModTranslationsCache none;
  for (const std::string& text : empty_cases) {
    test::TempDir dir;
    write(dir.path(), text);
    EXPECT_EQ(load_local_mod_translations(dir.path()), none) << text;
  }
  // Cut at every offset: each prefix loads as the empty cache, and never crashes.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    test::TempDir dir;
    write(dir.path(), good.substr(0, cut));
    ASSERT_EQ(load_local_mod_translations(dir.path()), none) << cut;
  }
  // This directory has no cache file yet, so the first load covers a missing file. The second
  // shows that the uncut text is valid, without which the prefix loop would prove nothing.
  test::TempDir dir;
  EXPECT_EQ(load_local_mod_translations(dir.path()), none);
  write(dir.path(), good);
  const auto loaded = load_local_mod_translations(dir.path());
  ASSERT_EQ(loaded.translations.size(), 1u);
  EXPECT_EQ(loaded.translations.at("ab").origin, TranslationOrigin::CurseForge);
  EXPECT_EQ(loaded.files.at("/m/a.jar"), (FileStamp{1, 2, "ab", 3}));
}

// Version 2 entries are changed on load: "a" has neither text and is dropped, "b" has no origin
// and becomes Modrinth, and "c" keeps the origin it states. In version 3 the same gap means
// Legacy, and an entry without texts stays.
TEST(LocalModTranslationsTest, VersionTwoIsMigratedAndAMissingOriginIsLegacy) {
  test::TempDir dir;
  write(dir.path(), R"({"version":2,"translations":{)"
                    R"("a":{"translated_name":null,"translated_description":null,"timestamp":1},)"
                    R"("b":{"translated_name":"B","timestamp":1},)"
                    R"("c":{"translated_description":"C","timestamp":1,"origin":"nowhere"}},"files":{}})");
  const auto migrated = load_local_mod_translations(dir.path());
  EXPECT_EQ(migrated.version, 3u);
  EXPECT_FALSE(migrated.translations.contains("a"));
  EXPECT_EQ(migrated.translations.at("b").origin, TranslationOrigin::Modrinth);
  EXPECT_EQ(migrated.translations.at("c").origin, TranslationOrigin::Nowhere);

  write(dir.path(), R"({"version":3,"translations":{"a":{"timestamp":1}}})");
  EXPECT_EQ(load_local_mod_translations(dir.path()).translations.at("a").origin, TranslationOrigin::Legacy);
}

TEST(LocalModTranslationsTest, PruningKeepsExactlyThirtyDaysAndTheNewestFiveThousand) {
  // Must be larger than kCachePruneSeconds + 1, or the unsigned subtractions below would wrap.
  const std::uint64_t now = 10'000'000;
  LocalModTranslationsCache cache;
  cache.translations["kept"] = {std::nullopt, std::nullopt, now - kCachePruneSeconds, TranslationOrigin::Modrinth};
  cache.translations["gone"] = {std::nullopt, std::nullopt, now - kCachePruneSeconds - 1, TranslationOrigin::Modrinth};
  cache.files["kept"] = {1, 1, "x", now - kCachePruneSeconds};
  cache.files["gone"] = {1, 1, "x", now - kCachePruneSeconds - 1};
  prune_local_mod_translations(cache, now);
  EXPECT_TRUE(cache.translations.contains("kept"));
  EXPECT_FALSE(cache.translations.contains("gone"));
  EXPECT_TRUE(cache.files.contains("kept"));
  EXPECT_FALSE(cache.files.contains("gone"));

  LocalModTranslationsCache full;
  // The <= makes one entry more than the limit, so exactly one must go from each map.
  for (int i = 0; i <= static_cast<int>(kCacheMaxEntries); ++i) {
    full.translations[sha(i)] = {std::nullopt, std::nullopt, now, TranslationOrigin::Nowhere};
    // Entry 7 is one second older than the rest. It goes although "/m/0" has the smaller key, so
    // age decides before the key does.
    full.files["/m/" + std::to_string(i)] = {1, 1, sha(i), i == 7 ? now - 1 : now};
  }
  prune_local_mod_translations(full, now);
  EXPECT_EQ(full.translations.size(), kCacheMaxEntries);
  EXPECT_FALSE(full.translations.contains(sha(0))) << "the smallest key of equal timestamps goes";
  EXPECT_EQ(full.files.size(), kCacheMaxEntries);
  EXPECT_FALSE(full.files.contains("/m/7")) << "the oldest goes";

  // A clock before the cut-off's reach removes nothing, and nothing wraps.
  LocalModTranslationsCache early;
  // With now at 5, a plain unsigned now - kCachePruneSeconds would wrap to a huge cut-off and drop
  // this entry.
  early.translations["a"] = {std::nullopt, std::nullopt, 0, TranslationOrigin::Nowhere};
  prune_local_mod_translations(early, 5);
  EXPECT_TRUE(early.translations.contains("a"));
  EXPECT_EQ(saturating_add(UINT64_MAX - 1, kTranslationFreshSeconds), UINT64_MAX);
}

TEST(LocalModTranslationsTest, SaveWritesThePrunedCachePrettyAndLoadsBack) {
  test::TempDir dir;
  // Neither directory level exists, so saving has to create both.
  const fs::path data = dir.path() / "not" / "yet";
  ManagedLocalModTranslations managed;
  const std::uint64_t now = 10'000'000;
  managed.cache.translations["ab"] = {"Name", std::nullopt, now, TranslationOrigin::Modrinth};
  // A timestamp of 1 lies far behind the cut-off, so saving must leave this entry out.
  managed.cache.translations["old"] = {"Old", std::nullopt, 1, TranslationOrigin::Modrinth};
  managed.cache.files["/m/a.jar"] = {3, 4, "ab", now};
  ASSERT_TRUE(save_local_mod_translations(managed, data, now));
  const std::string text = utils::read_file(data / kLocalModTranslationsFile).value();
  EXPECT_NE(text.find("\n  \"translations\": {"), std::string::npos) << text;
  EXPECT_NE(text.find("\"translated_description\": null"), std::string::npos) << text;
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_LT(text.find("\"version\""), text.find("\"translations\""));
  EXPECT_LT(text.find("\"translations\""), text.find("\"files\""));
  // The loaded cache lacks "old", so equality also requires that saving pruned the cache in
  // memory, not just the written copy.
  EXPECT_EQ(load_local_mod_translations(data), managed.cache);
  EXPECT_FALSE(fs::exists(data / "local_mod_translations.json.tmp"));
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
