// The background enrichment of a mod listing: one event after the Modrinth step and one after
// the CurseForge step, the cache saved after each, a second listing within a day served from
// the cache, and runs that a newer listing overtook never heard from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "instance/helpers/mods/fake_remote_lookups.hpp"
#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_enrichment.hpp"
#include "shell/shell_test_app.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::mods {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kNow = 1'700'000'000;

// Runs enrichment on a real test runtime against table-driven remotes and records each update
// event as compact JSON. Events can arrive on another thread than the test's, so mutex_ guards
// events_, and now_ is atomic because the cache's clock reads it while a test may change it.
class ModEnrichmentTest : public ::testing::Test {
 protected:
  ModEnrichmentTest() {
    // The cache state has to be registered before cache() can look it up on the next lines.
    app_.managed().emplace<ManagedLocalModTranslations>();
    cache().now = [this] { return now_.load(); };
    cache().data_dir = tmp_.path() / "data";
    remote_.install(app_);
    app_.subscribe([this](const shell::OutgoingMessage& message) {
      const auto* event = std::get_if<shell::EmittedEvent>(&message);
      if (event == nullptr || event->event != "olvex:local-mod-updates") return;
      std::scoped_lock lock(mutex_);
      // The update goes out without a target, so it is not addressed to one receiver.
      EXPECT_FALSE(event->target);
      events_.push_back(json::to_compact_string(event->payload));
    });
  }
  // Background work uses the clock, the remotes and events_, all members of this fixture. Waiting
  // here lets it finish before they are destroyed.
  ~ModEnrichmentTest() override { shell_.runtime->wait_until_idle(); }

  ManagedLocalModTranslations& cache() { return app_.state<ManagedLocalModTranslations>(); }

  fs::path jar(const std::string& name, const std::string& bytes) {
    const fs::path path = tmp_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Returns a copy taken under the lock, so callers can compare it while further events arrive.
  std::vector<std::string> events() {
    std::scoped_lock lock(mutex_);
    return events_;
  }
  // Waits until the runtime has nothing left to do, so that what did not happen will not.
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shell_.runtime->wait_until_idle();
  }
  // Builds the expected JSON of one mod by hand, with a null pointer written as null. Nothing is
  // escaped, so the path and texts must not contain quotes or backslashes.
  std::string update(const fs::path& path, const char* name, const char* description) {
    const auto text = [](const char* t) { return t ? "\"" + std::string(t) + "\"" : std::string("null"); };
    return R"({"filePath":")" + path.string() + R"(","translatedName":)" + text(name) +
           R"(,"translatedDescription":)" + text(description) + "}";
  }

  shell::test::TestShell shell_;
  shell::App built_ = shell_.build();
  shell::AppHandle app_ = built_.handle();
  testing::FakeRemote remote_;
  std::atomic<std::uint64_t> now_ = kNow;
  test::TempDir tmp_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Covers each way a file can end: a.jar is found on Modrinth, b.jar and b2.jar share content that
// only CurseForge knows, c.jar is known to neither, and gone.jar does not exist.
TEST_F(ModEnrichmentTest, OneEventAfterEachStepThenTheCacheServesTheNextListing) {
  const fs::path a = jar("a.jar", "A"), b = jar("b.jar", "B"), b2 = jar("b2.jar", "B"), c = jar("c.jar", "C");
  const fs::path gone = tmp_.path() / "gone.jar";
  remote_.digest_projects = {{test::sha1_hex("A"), "PA"}};
  remote_.projects = {{"PA", {"PA", "sodium", "mod"}}};
  remote_.chinese_names = {{"sodium", "钠"}, {"jei", "物品管理器"}};
  remote_.translations = {{"PA", "快"}, {"238222", "物品"}};
  // Fingerprints are looked up by file name here. 11 leads to mod 238222, while 33 has no entry in
  // the next table, which leaves c.jar unmatched.
  remote_.fingerprints = {{"b.jar", 11}, {"b2.jar", 11}, {"c.jar", 33}};
  remote_.fingerprint_mods = {{11, 238222}};
  remote_.curseforge_mods = {{238222, {.id = 238222, .slug = "jei", .class_id = 6}}};

  start_local_mod_enrichment(app_, "inst", {a, b, gone, b2, c});
  // Waiting for two events and then settling means that an unexpected third one would also be in
  // the list compared below.
  ASSERT_TRUE(test::eventually([&] { return events().size() >= 2; }));
  settle();
  const std::string head = R"({"instanceId":"inst","mods":[)";
  // The first event carries just a.jar. The second carries the remaining readable files in listing
  // order, including c.jar with two nulls, since "found nowhere" is an answer too. gone.jar
  // appears in neither.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          head + update(a, "钠", "快") + "]}",
                          head + update(b, "物品管理器", "物品") + "," + update(b2, "物品管理器", "物品") + "," +
                              update(c, nullptr, nullptr) + "]}",
                      }));
  // Both copies of B share a key: one candidate, one fingerprint.
  EXPECT_EQ(remote_.fingerprint_batches, (std::vector<std::vector<std::uint32_t>>{{11, 33}}));

  const LocalModTranslationsCache saved = load_local_mod_translations(cache().data_dir);
  // Translations are keyed by content and files by path: three distinct contents, but four stamps,
  // because b.jar and b2.jar each have their own.
  EXPECT_EQ(saved.translations.size(), 3u);
  EXPECT_EQ(saved.translations.at(test::sha1_hex("B")).origin, TranslationOrigin::CurseForge);
  EXPECT_EQ(saved.translations.at(test::sha1_hex("C")).origin, TranslationOrigin::Nowhere);
  EXPECT_EQ(saved.files.size(), 4u);

  // The next listing within a day finds every text cached and settled: nothing is asked.
  std::vector<LocalModInfo> records(4);
  const fs::path listed[] = {a, b, b2, c};
  for (std::size_t i = 0; i < 4; ++i) records[i].file_path = listed[i];
  // An age of exactly 86400 seconds still counts as fresh; the last check of this test moves one
  // second beyond it.
  now_ = kNow + 86400;
  const std::size_t asked = remote_.requests();
  auto pending = apply_cached_translations(app_, records);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(records[1].translated_name, "物品管理器");
  // c.jar has no text to show, yet it is not pending: its cached Nowhere result spares the
  // requests just as a translation does.
  EXPECT_FALSE(records[3].translated_description);
  start_local_mod_enrichment(app_, "inst", pending);
  settle();
  EXPECT_EQ(remote_.requests(), asked);
  EXPECT_EQ(events().size(), 2u);

  // A day and a second later everything is asked again.
  now_ = kNow + 86401;
  EXPECT_EQ(apply_cached_translations(app_, records).size(), 4u);
}

// Both runs are held inside the digest lookup, so the first is certainly under way when the second
// starts. Nothing is cached by then, which is why the second sends its own request. After the
// release only one of them may emit.
TEST_F(ModEnrichmentTest, ARunANewerListingOvertookNeverEmits) {
  const fs::path a = jar("a.jar", "A");
  remote_.digest_projects = {{test::sha1_hex("A"), "PA"}};
  remote_.projects = {{"PA", {"PA", "sodium", "mod"}}};
  remote_.hold_digests = true;
  start_local_mod_enrichment(app_, "inst", {a});
  ASSERT_TRUE(test::eventually([&] { return remote_.requests() == 1; }));
  start_local_mod_enrichment(app_, "inst", {a});
  ASSERT_TRUE(test::eventually([&] { return remote_.requests() == 2; }));
  remote_.hold_digests = false;
  ASSERT_TRUE(test::eventually([&] { return !events().empty(); }));
  settle();
  EXPECT_EQ(events().size(), 1u);
}

// An empty listing still counts as the newer one. Starting it while the first run is held must
// silence that run, even though the new listing has nothing to look up itself.
TEST_F(ModEnrichmentTest, AListingWithNothingPendingCancelsTheRunningOne) {
  const fs::path a = jar("a.jar", "A");
  remote_.digest_projects = {{test::sha1_hex("A"), "PA"}};
  remote_.projects = {{"PA", {"PA", "sodium", "mod"}}};
  remote_.hold_digests = true;
  start_local_mod_enrichment(app_, "inst", {a});
  ASSERT_TRUE(test::eventually([&] { return remote_.requests() == 1; }));
  start_local_mod_enrichment(app_, "inst", {});
  remote_.hold_digests = false;
  settle();
  EXPECT_TRUE(events().empty());
  // The run stopped at its wait: it never asked for the projects.
  EXPECT_EQ(remote_.requests(), 1u);
}

// A missing path and a directory both give no content key, so neither platform is asked. With no
// event to wait for, the test watches for the cache file instead.
TEST_F(ModEnrichmentTest, FilesThatCannotBeReadAskNothingAndSendNothingButTheCacheIsSaved) {
  start_local_mod_enrichment(app_, "inst", {tmp_.path() / "gone.jar", tmp_.path()});
  ASSERT_TRUE(test::eventually([&] { return fs::exists(cache().data_dir / "local_mod_translations.json"); }));
  settle();
  EXPECT_EQ(remote_.requests(), 0u);
  EXPECT_TRUE(events().empty());
}

// Uses the overload that takes the cache and the time directly, so it needs no app or runtime.
// Each row sets up one file, its stamp and perhaps a translation, then states whether texts are
// filled in and whether the file is still pending.
TEST(CachedTranslations, TheCachePassFillsWhatItKnowsAndLeavesTheRestPending) {
  test::TempDir tmp;
  struct Row {
    std::string file;
    std::optional<TranslationOrigin> origin;  // none: no translation entry
    std::uint64_t age = 0;
    bool stamp_matches = true;
    bool texts;
    bool pending;
  };
  // Texts and pending are independent. stale.jar shows its old texts while it waits to be asked
  // again, and a NotOnModrinth entry stays pending even at age 0, because CurseForge has yet to
  // answer.
  const Row rows[] = {
      {"fresh.jar", TranslationOrigin::Modrinth, 86400, true, true, false},
      {"stale.jar", TranslationOrigin::Modrinth, 86401, true, true, true},
      {"curse.jar", TranslationOrigin::CurseForge, 10, true, true, false},
      {"legacy.jar", TranslationOrigin::Legacy, 10, true, true, false},
      {"asked-on-curseforge.jar", TranslationOrigin::NotOnModrinth, 0, true, true, true},
      {"changed.jar", TranslationOrigin::Modrinth, 0, false, false, true},
      {"unknown.jar", std::nullopt, 0, true, false, true},
      {"gone.jar", TranslationOrigin::Modrinth, 0, true, false, true},
  };
  LocalModTranslationsCache cache;
  std::vector<LocalModInfo> records;
  for (const Row& row : rows) {
    const fs::path path = tmp.path() / row.file;
    if (row.file != "gone.jar") std::ofstream(path) << row.file;
    // gone.jar was never written and has no stamp, so a placeholder of 1 and 1 still gives it a
    // cache entry.
    const auto stamp = file_stamp_key(path).value_or(FileStampKey{1, 1});
    // Adding 1 to the size makes the stored stamp disagree with the file, as if it had changed
    // since. The last_seen of 5 is a marker that shows later whether the pass touched the entry.
    cache.files[path.string()] = {stamp.size + (row.stamp_matches ? 0 : 1), stamp.modified_ms, "h" + row.file, 5};
    if (row.origin) cache.translations["h" + row.file] = {"名", "述", kNow - row.age, *row.origin};
    records.emplace_back().file_path = path;
  }
  const auto pending = apply_cached_translations(cache, records, kNow);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_EQ(records[i].translated_name.has_value(), rows[i].texts);
    EXPECT_EQ(std::find(pending.begin(), pending.end(), records[i].file_path) != pending.end(), rows[i].pending);
    // last_seen moves to the current time when the file exists and its stamp holds, whether or not
    // a translation is known: unknown.jar is refreshed, changed.jar and gone.jar keep their 5.
    const bool seen = rows[i].stamp_matches && rows[i].file != "gone.jar";
    EXPECT_EQ(cache.files.at(records[i].file_path.string()).last_seen, seen ? kNow : 5u);
  }
}

TEST(LocalModUpdatesPayload, WritesAbsentTextsAsNullAndRefusesPathsThatAreNotText) {
  const auto payload = local_mod_updates_payload("i", {{"/m/a.jar", "名", std::nullopt}});
  ASSERT_TRUE(payload);
  EXPECT_EQ(json::to_compact_string(*payload),
            R"({"instanceId":"i","mods":[{"filePath":"/m/a.jar","translatedName":"名","translatedDescription":null}]})");
  // The byte 0xff can never occur in UTF-8, so this path cannot become a JSON string and no
  // payload is made.
  EXPECT_FALSE(local_mod_updates_payload("i", {{std::string("/m/\xff.jar"), std::nullopt, std::nullopt}}));
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
