// Mod files identified by their content: keys reused while a file's stamp holds, fresh cached
// results that spare every request, and what each answer of Modrinth and CurseForge turns
// into, against tables standing in for the platforms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <algorithm>

#include "instance/helpers/mods/fake_remote_lookups.hpp"
#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_identification.hpp"
#include "shell/shell_test_app.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kNow = 1'700'000'000;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Takes Unix seconds and converts them to the file clock, whose epoch may differ from the system
// clock's. Whole seconds let two writes end up with identical stamps.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Runs the lookup coroutines to completion one at a time, with the remotes answering from tables
// and recording every batch. Tests can thus check both the results and exactly what was asked.
class ModIdentificationTest : public ::testing::Test {
 protected:
  ModIdentificationTest() {
    app_.managed().emplace<ManagedLocalModTranslations>();
    cache().now = [this] { return now_; };
    remote_.install(app_);
  }

  ManagedLocalModTranslations& cache() { return app_.state<ManagedLocalModTranslations>(); }

  // Lets a plain test body wait for a coroutine: it blocks until the work is done and hands back
  // its value.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto done = shell_.runtime->block_on(std::move(work));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }

  // Plants an entry directly in the cache, age seconds before kNow. The age does not follow now_,
  // and the key is stored as given, so it has to be lower case to be found.
  void cached(const std::string& key, TranslationOrigin origin, std::uint64_t age, std::optional<std::string> name = {},
              std::optional<std::string> description = {}) {
    cache().cache.translations[key] = {std::move(name), std::move(description), kNow - age, origin};
  }

  shell::test::TestShell shell_;
  shell::App built_ = shell_.build();
  shell::AppHandle app_ = built_.handle();
  testing::FakeRemote remote_;
  std::uint64_t now_ = kNow;
  test::TempDir tmp_;
};

// Seven files hold three distinct contents, because i % 3 repeats. Keys come back by position,
// with an empty one for the missing file, and each readable path gets its own stamp even where
// digests are equal.
TEST_F(ModIdentificationTest, KeysFollowTheContentAndReuseUnchangedStamps) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 7; ++i) {
    paths.push_back(tmp_.path() / ("m" + std::to_string(i) + ".jar"));
    write(paths.back(), "content " + std::to_string(i % 3));
  }
  paths.push_back(tmp_.path() / "missing.jar");
  const auto keys = run(compute_mod_file_keys(app_, paths));
  ASSERT_EQ(keys.size(), paths.size());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(keys[i], test::sha1_hex("content " + std::to_string(i % 3))) << i;
  EXPECT_FALSE(keys[7]);
  EXPECT_EQ(cache().cache.files.size(), 7u);
  EXPECT_EQ(cache().cache.files.at(paths[0].string()).last_seen, kNow);

  // Same size and modification time to the millisecond: the stored digest stands, even though
  // the bytes differ. A touched file is hashed again.
  set_mtime(paths[0], 1'600'000'000);
  // Changing the time makes the earlier stamps stale, so the next call hashes again and stores
  // stamps with this known time.
  set_mtime(paths[1], 1'600'000'000);
  const auto stamped = run(compute_mod_file_keys(app_, {paths[0], paths[1]}));
  // "content X" is as long as "content 0", so the size stays equal. Writing also updates the
  // modification time, which is why it is set back afterwards.
  write(paths[0], "content X");
  set_mtime(paths[0], 1'600'000'000);
  write(paths[1], "content Y");
  // 100 seconds later than the stored stamp: the size is unchanged, so the time alone has to
  // trigger the new hash.
  set_mtime(paths[1], 1'600'000'100);
  // Moving the clock shows that reusing a digest still refreshes last_seen.
  now_ = kNow + 5;
  const auto again = run(compute_mod_file_keys(app_, {paths[0], paths[1]}));
  EXPECT_EQ(again[0], stamped[0]);
  EXPECT_EQ(again[1], test::sha1_hex("content Y"));
  EXPECT_EQ(cache().cache.files.at(paths[0].string()).last_seen, kNow + 5);

  // A file renamed without a change of content has a new stamp key and the same digest.
  fs::rename(paths[2], tmp_.path() / "renamed.jar");
  EXPECT_EQ(run(compute_mod_file_keys(app_, {tmp_.path() / "renamed.jar"}))[0], keys[2]);
}

// Keys are folded to lower case, so "AA" and "aa" give one result and three keys yield two. Unlike
// in the listing pass, a fresh NotOnModrinth entry is enough here, as this lookup concerns
// Modrinth alone.
TEST_F(ModIdentificationTest, FreshCachedResultsAreUsedWithoutAnyRequest) {
  cached("aa", TranslationOrigin::Modrinth, 86400, "名", "描述");
  cached("bb", TranslationOrigin::NotOnModrinth, 0);
  const auto results = run(lookup_mod_entries(app_, {"AA", "bb", "aa"}));
  EXPECT_EQ(remote_.requests(), 0u);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results.at("aa").entry.translated_name, "名");
  EXPECT_EQ(results.at("bb").entry.origin, TranslationOrigin::NotOnModrinth);

  // One second past the day makes "aa" stale, while "bb" is still fresh. The request must
  // therefore carry "aa" alone.
  cached("aa", TranslationOrigin::Modrinth, 86401, "名");
  run(lookup_mod_entries(app_, {"aa", "bb"}));
  ASSERT_EQ(remote_.digest_batches.size(), 1u);
  EXPECT_EQ(remote_.digest_batches[0], std::vector<std::string>{"aa"});
}

TEST_F(ModIdentificationTest, ModrinthAnswersBecomeResults) {
  // d1 and d7 found in one translated project; d2 found, project unknown; d3 unknown; d5 found,
  // its project's batch failed; d6 found, its project never translated.
  remote_.digest_projects = {{"d1", "P1"}, {"d2", "P2"}, {"d5", "P5"}, {"d6", "P6"}, {"d7", "P1"}};
  remote_.projects = {{"P1", {"P1", "sodium", "mod"}}, {"P6", {"P6", "faithful", "resourcepack"}}};
  remote_.projects_failed = {"P5"};
  remote_.translations = {{"P1", "更快"}};
  remote_.untranslatable = {"P6"};
  remote_.chinese_names = {{"sodium", "钠"}, {"faithful", "忠实"}};
  // At 90000 seconds this entry is older than 86400, so d3 is asked again instead of being served
  // from the cache.
  cached("d3", TranslationOrigin::CurseForge, 90000, "旧名", "旧描述");

  const auto results = run(lookup_mod_entries(app_, {"D1", "d2", "d3", "d5", "d6", "d7", "d1"}));
  // No origin means the key gets no result and no cache entry. With persist false there is a
  // result for the caller, but it stays out of the cache, so a later lookup can ask again.
  struct Row {
    std::string key;
    std::optional<TranslationOrigin> origin;
    std::optional<std::string> name, description;
    bool persist;
  };
  const Row rows[] = {
      {"d1", TranslationOrigin::Modrinth, "钠", "更快", true},
      {"d7", TranslationOrigin::Modrinth, "钠", "更快", true},
      {"d2", TranslationOrigin::NotOnModrinth, std::nullopt, std::nullopt, true},
      // Modrinth still does not know it: the names CurseForge gave stay.
      {"d3", TranslationOrigin::NotOnModrinth, "旧名", "旧描述", true},
      {"d5", std::nullopt, std::nullopt, std::nullopt, false},
      // Only mods get a display name; a translation nobody answered is not kept.
      {"d6", TranslationOrigin::Modrinth, std::nullopt, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const auto found = results.find(row.key);
    if (!row.origin) {
      EXPECT_EQ(found, results.end());
      EXPECT_FALSE(cache().cache.translations.contains(row.key));
      continue;
    }
    ASSERT_NE(found, results.end());
    EXPECT_EQ(found->second.entry.origin, *row.origin);
    EXPECT_EQ(found->second.entry.translated_name, row.name);
    EXPECT_EQ(found->second.entry.translated_description, row.description);
    EXPECT_EQ(found->second.entry.timestamp, kNow);
    EXPECT_EQ(found->second.persist, row.persist);
    EXPECT_EQ(cache().cache.translations.contains(row.key), row.persist);
  }
  ASSERT_EQ(remote_.digest_batches.size(), 1u);
  // "D1" and the final "d1" collapse into one digest, so seven keys make six.
  EXPECT_EQ(remote_.digest_batches[0], (std::vector<std::string>{"d1", "d2", "d3", "d5", "d6", "d7"}));
  // Distinct project ids in match order, and translations only for the projects found.
  ASSERT_EQ(remote_.project_batches.size(), 1u);
  EXPECT_EQ(remote_.project_batches[0], (std::vector<std::string>{"P1", "P2", "P5", "P6"}));
  ASSERT_EQ(remote_.translation_calls.size(), 1u);
  // P2 was unknown and P5 failed, so neither is sent for translation.
  EXPECT_EQ(remote_.translation_calls[0], (std::vector<std::string>{"P1", "P6"}));
}

// 251 digests make batches of 125, 125 and 1. The failure is confined to its digest: d1125 gets no
// result, while the other 250 do, including those that shared its request.
TEST_F(ModIdentificationTest, BatchesAreCutToSizeAndAnUnansweredDigestGetsNoResult) {
  std::vector<std::string> digests;
  for (int i = 0; i < 251; ++i) {
    digests.push_back("d" + std::to_string(1000 + i));
    remote_.digest_projects[digests.back()] = "P" + std::to_string(i);
  }
  remote_.digests_failed = {"d1125"};
  const auto results = run(lookup_mod_entries(app_, digests));
  ASSERT_EQ(remote_.digest_batches.size(), 3u);
  std::set<std::size_t> sizes;
  for (const auto& batch : remote_.digest_batches) sizes.insert(batch.size());
  // The set merges the two equal sizes, and the count of three above makes up for that. Neither
  // check depends on the order in which the batches were sent.
  EXPECT_EQ(sizes, (std::set<std::size_t>{125, 1}));
  // 250 matched project ids go in batches of 25.
  std::multiset<std::size_t> project_sizes;
  for (const auto& batch : remote_.project_batches) project_sizes.insert(batch.size());
  EXPECT_EQ(project_sizes, (std::multiset<std::size_t>{25, 25, 25, 25, 25, 25, 25, 25, 25, 25}));
  EXPECT_EQ(results.size(), 250u);
  EXPECT_FALSE(results.contains("d1125"));
  EXPECT_TRUE(results.contains("d1250"));
  // No project is in the tables, so a digest that matched but whose project is unknown counts as
  // NotOnModrinth.
  EXPECT_EQ(results.at("d1000").entry.origin, TranslationOrigin::NotOnModrinth);
}

// Follows each candidate from file to fingerprint, to mod id, to mod, and stops it at a different
// stage. An answer of "unknown" becomes Nowhere, whereas a failed or impossible request gives no
// result, so nothing false is recorded.
TEST_F(ModIdentificationTest, CurseForgeAnswersBecomeResults) {
  struct Candidate {
    std::string key, file;
    std::optional<std::uint32_t> fingerprint;
  };
  const Candidate candidates[] = {
      {"k1", "jei.jar", 900},        // matched, mod found (a mod)
      {"k2", "pack.jar", 100},       // matched, mod found (a resource pack)
      {"k3", "gone.jar", 300},       // matched, mod unknown
      {"k4", "broken.jar", 400},     // matched, its mods batch failed
      {"k5", "unknown.jar", 500},    // unmatched
      {"k6", "failing.jar", 5000},   // its fingerprint batch failed
      {"k7", "unreadable.jar", {}},  // no fingerprint
  };
  std::vector<CurseForgeCandidate> asked;
  for (const auto& c : candidates) {
    // k7 is left out of the table, which stands for a file whose fingerprint cannot be computed.
    if (c.fingerprint) remote_.fingerprints[c.file] = *c.fingerprint;
    asked.push_back({c.key, tmp_.path() / c.file});
  }
  // Unmatched fillers that put 5000 into a second batch of fingerprints.
  for (std::uint32_t i = 0; i < 50; ++i) {
    remote_.fingerprints["f" + std::to_string(i) + ".jar"] = 1000 + i;
    asked.push_back({"f" + std::to_string(i), tmp_.path() / ("f" + std::to_string(i) + ".jar")});
  }
  remote_.fingerprint_mods = {{900, 238222}, {100, 7}, {300, 5}, {400, 4}};
  remote_.fingerprints_failed = {5000};
  remote_.curseforge_mods = {{238222, {.id = 238222, .slug = "jei", .class_id = 6}},
                             {7, {.id = 7, .slug = "faithful", .class_id = 12}}};
  // All four mod ids travel in one request, yet only k4 goes without a result; k1, k2 and k3 are
  // still answered.
  remote_.mods_failed = {4};
  remote_.translations = {{"238222", "物品管理"}, {"7", "材质"}};
  remote_.chinese_names = {{"jei", "JEI物品管理器"}, {"faithful", "忠实"}};
  // This fresh entry neither stops the lookup nor lends its name to the result: k5 ends as Nowhere
  // without texts. The Modrinth lookup differs, as it keeps older names.
  cached("k5", TranslationOrigin::NotOnModrinth, 0, "keep");

  const auto results = run(lookup_curseforge_entries(app_, asked));
  struct Row {
    std::string key;
    std::optional<TranslationOrigin> origin;
    std::optional<std::string> name, description;
  };
  const Row rows[] = {
      {"k1", TranslationOrigin::CurseForge, "JEI物品管理器", "物品管理"},
      {"k2", TranslationOrigin::CurseForge, std::nullopt, "材质"},
      {"k3", TranslationOrigin::Nowhere, std::nullopt, std::nullopt},
      {"k4", std::nullopt, std::nullopt, std::nullopt},
      {"k5", TranslationOrigin::Nowhere, std::nullopt, std::nullopt},
      {"k6", std::nullopt, std::nullopt, std::nullopt},
      {"k7", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const auto found = results.find(row.key);
    if (!row.origin) {
      EXPECT_EQ(found, results.end());
      continue;
    }
    ASSERT_NE(found, results.end());
    EXPECT_EQ(found->second.entry.origin, *row.origin);
    EXPECT_EQ(found->second.entry.translated_name, row.name);
    EXPECT_EQ(found->second.entry.translated_description, row.description);
    // Nothing is taken over from the older entry here.
    EXPECT_EQ(cache().cache.translations.at(row.key), found->second.entry);
  }
  EXPECT_EQ(results.at("f0").entry.origin, TranslationOrigin::Nowhere);
  EXPECT_FALSE(results.contains("f49"));  // asked with 5000
  // Ascending and cut at 50.
  auto batches = remote_.fingerprint_batches;
  std::sort(batches.begin(), batches.end());
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 50u);
  EXPECT_EQ(batches[0].front(), 100u);
  EXPECT_TRUE(std::is_sorted(batches[0].begin(), batches[0].end()));
  EXPECT_EQ(batches[1], (std::vector<std::uint32_t>{1045, 1046, 1047, 1048, 1049, 5000}));
  EXPECT_EQ(remote_.mod_batches, (std::vector<std::vector<std::uint64_t>>{{4, 5, 7, 238222}}));
  // Only the mods that were found are translated, in numeric id order; as strings, "238222" would
  // come before "7".
  EXPECT_EQ(remote_.translation_calls, (std::vector<std::vector<std::string>>{{"7", "238222"}}));
  // Names are asked for in candidate order together with the kind: class 6 is passed as mod and
  // class 12 as resourcepack. k2 ends without a name although the table has one for its slug.
  EXPECT_EQ(remote_.name_kinds, (std::vector<std::string>{"jei:mod", "faithful:resourcepack"}));
}

// The file has no fingerprint, so the lookup ends before the first request rather than sending an
// empty batch.
TEST_F(ModIdentificationTest, NoFingerprintMeansNoRequest) {
  const auto results = run(lookup_curseforge_entries(app_, {{"k", tmp_.path() / "nothing.jar"}}));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(remote_.requests(), 0u);
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
