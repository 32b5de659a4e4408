// The version manifest, the page record of a game version and the cached id list.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "instance/version/manifest.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;

// The manifest the service serves at /mc/game/version_manifest.json: the entries of the v2
// fixture without the two keys that only v2 carries.
std::string version_one_manifest() {
  auto value = json::parse(test::read_data_file("mojang/version_manifest_v2.json")).value();
  // The pointer from `find` is used unchecked, so the fixture must have a "versions" array of
  // objects.
  for (json::Value& entry : value.find("versions")->as_array()) {
    entry.as_object().erase("sha1");
    entry.as_object().erase("complianceLevel");
  }
  return json::to_compact_string(value);
}

TEST(ManifestTest, ReadsTheServedManifest) {
  // The expected values below belong to the fixture: replacing that file with a newer manifest
  // means updating the release id and the count of 907 as well.
  auto manifest = read_version_manifest(version_one_manifest());
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  EXPECT_EQ(manifest->latest.release, "26.2");
  EXPECT_EQ(manifest->versions.size(), 907u);
  // Front and back together show that the served order, newest first, survives the read.
  EXPECT_EQ(manifest->versions.front().id, manifest->latest.snapshot);
  EXPECT_EQ(manifest->versions.back().id, "rd-132211");
}

// The entries of a v2 manifest carry "sha1" and "complianceLevel": an entry accepts exactly
// its five keys, so such a manifest does not read.
TEST(ManifestTest, EntryWithAnExtraKeyFailsTheWholeManifest) {
  auto manifest = read_version_manifest(test::read_data_file("mojang/version_manifest_v2.json"));
  ASSERT_FALSE(manifest);
  // Only the start of the message is compared, so whatever follows the list of expected keys is
  // free to change.
  EXPECT_TRUE(manifest.error().message.starts_with("unknown field `sha1`, expected one of `id`, `type`, `releaseTime`, `time`, `url`"))
      << manifest.error().to_string();
}

// Strictness differs by level. Unknown keys are ignored at the top and inside `latest`, but an
// entry refuses them. Every key is required, null does not stand in for a string or a struct, and
// a repeated key or text after the closing brace is an error.
TEST(ManifestTest, ReadingRules) {
  // The one-letter values are enough because the reader takes any string: neither the URL nor the
  // times are checked for their form.
  const std::string entry = R"({"id":"1.20.1","type":"release","url":"u","time":"t","releaseTime":"r"})";
  // A struct may also arrive as an array, matched by position. `["a","b"]` fills `release` and
  // `snapshot`, and a five-item array makes an entry; `["a"]` is one item short and fails with
  // "invalid length 1".
  const std::vector<testing::RereadCase> cases = {
      {R"({"latest":{"release":"a","snapshot":"b","extra":1},"versions":[],"other":{}})", "ok"},
      {R"({"versions":[]})", "error: missing field `latest`"},
      {R"({"latest":{"release":"a"},"versions":[]})", "error: missing field `snapshot`"},
      {R"({"latest":{"release":"a","snapshot":"b"}})", "error: missing field `versions`"},
      {R"({"latest":null,"versions":[]})", "error: invalid type: null, expected struct LatestVersion"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":{}})", "error: invalid type: map, expected a sequence"},
      {R"({"latest":["a","b"],"versions":[["i","t","u","x","r"]]})", "ok"},
      {R"({"latest":["a"],"versions":[]})", "error: invalid length 1, expected struct LatestVersion with 2 elements"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[)" + entry + "]}", "ok"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":"a","type":"t","url":"u","time":"t"}]})",
       "error: missing field `releaseTime`"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":null,"type":"t","url":"u","time":"t","releaseTime":"r"}]})",
       "error: invalid type: null, expected a string"},
      {R"({"latest":{"release":"a","snapshot":"b","release":"c"},"versions":[]})", "error: duplicate field `release`"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[]} [])", "error: trailing characters"},
  };
  for (const auto& c : cases) {
    auto read = read_version_manifest(c.input);
    const std::string actual = read ? "ok" : "error: " + read.error().to_string();
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
}

TEST(ManifestTest, PageRecordOfAnEntry) {
  // Id, URL and `time` stay fixed, so only the type and the release time can change the outcome.
  const auto info = [](std::string type, std::string release_time) {
    return to_resource_info(GameResource{"v", std::move(type), "https://x/v.json", "2020-01-01T00:00:00+00:00",
                                         std::move(release_time)});
  };
  // A release time containing "04-01" overrides whatever type was served, "release" and
  // "old_alpha" included. The text is searched, not parsed as a date: "garbled 04-01 text"
  // matches, while 4 January, written "01-04", does not.
  EXPECT_EQ(info("snapshot", "2020-04-01T12:00:00+00:00").game_type, "april_fools");
  EXPECT_EQ(info("release", "2013-04-01T00:00:00+00:00").game_type, "april_fools");
  EXPECT_EQ(info("snapshot", "2020-01-04T12:00:00+00:00").game_type, "snapshot");
  EXPECT_EQ(info("old_alpha", "garbled 04-01 text").game_type, "april_fools");
  EXPECT_EQ(info("old_beta", "2011-07-08T00:00:00+00:00").game_type, "old_beta");
  const auto made = info("release", "2023-06-12T13:25:51+00:00");
  // The page record renames `type` to `gameType`, drops `time` and writes its keys in this fixed
  // order.
  EXPECT_EQ(codec::encode_compact(made).value(),
            R"({"id":"v","gameType":"release","releaseTime":"2023-06-12T13:25:51+00:00","url":"https://x/v.json"})");

  auto manifest = read_version_manifest(version_one_manifest()).value();
  // The conversion is one to one: special dates change an entry's type but never remove the entry.
  const auto infos = to_resource_infos(manifest.versions);
  ASSERT_EQ(infos.size(), manifest.versions.size());
  const auto shareware = std::find_if(infos.begin(), infos.end(),
                                      [](const GameClientResourceInfo& i) { return i.id == "3D Shareware v1.34"; });
  // Has to stop the test on a miss, since the next line dereferences the iterator.
  ASSERT_NE(shareware, infos.end());
  EXPECT_EQ(shareware->game_type, "april_fools");
}

TEST(ManifestTest, PageRecordFromThePages) {
  const std::string good = R"({"id":"1.20.1","gameType":"release","releaseTime":"r","url":"u"})";
  // The record goes both ways: text to record to the same text, then record to JSON value and back
  // to an equal record.
  auto value = json::parse(good).value();
  GameClientResourceInfo info;
  ASSERT_TRUE(codec::decode_value(value, info));
  EXPECT_EQ(codec::encode_compact(info).value(), good);
  GameClientResourceInfo back;
  ASSERT_TRUE(codec::decode_value(codec::encode_value(info).value(), back));
  EXPECT_EQ(back, info);

  // Records coming from the pages are read strictly: each of the four keys must be there, an extra
  // one is refused, and null is not a string.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"id":"a","releaseTime":"r","url":"u"})", "missing field `gameType`"},
      {R"({"id":"a","gameType":"g","releaseTime":"r","url":"u","extra":1})", "unknown field `extra`, expected one of"},
      {R"({"id":"a","gameType":"g","releaseTime":"r","url":null})", "invalid type: null, expected a string"},
  };
  for (const auto& [text, message] : refused) {
    GameClientResourceInfo out;
    auto read = codec::decode_value(json::parse(text).value(), out);
    ASSERT_FALSE(read) << text;
    // Compares the beginning only, since the unknown-field message goes on to list the accepted
    // keys.
    EXPECT_TRUE(read.error().message.starts_with(message)) << read.error().message;
  }
}

// An empty root makes `app_cache_dir` fail, which gives the tests a way to run without any cache
// folder. Otherwise the folder lies two levels below the root, so the cache writer has to create
// the parents too.
class TempCache : public utils::AppDirectories {
 public:
  explicit TempCache(std::filesystem::path dir) : dir_(std::move(dir)) {}
  utils::Result<std::filesystem::path, std::string> app_data_dir() const override { return dir_ / "data"; }
  utils::Result<std::filesystem::path, std::string> app_cache_dir() const override {
    if (dir_.empty()) return utils::fail(std::string("no cache folder"));
    return dir_ / "cache" / "Olvex";
  }
  utils::Result<std::filesystem::path, std::string> resource_dir() const override { return dir_ / "resources"; }

 private:
  std::filesystem::path dir_;
};

// Gives each test its own root path but does not create it, so a test that needs a folder
// beforehand has to make it itself.
class GameVersionsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. Removing the path first clears what
    // an earlier run with the same id may have left behind.
    root_ = std::filesystem::temp_directory_path() /
            ("olvex-versions-cache-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Only the ids matter to the cache, so the other fields hold fillers.
  static std::vector<GameResource> entries(std::initializer_list<const char*> ids) {
    std::vector<GameResource> out;
    for (const char* id : ids) out.push_back(GameResource{id, "release", "u", "t", "r"});
    return out;
  }

  std::filesystem::path root_;
};

TEST_F(GameVersionsCacheTest, WritesIdsOldestFirstIntoACreatedCacheFolder) {
  TempCache dirs(root_);
  // The input is newest first, like the manifest, and the file is its reverse: "1.20.1, 1.20,
  // 1.19.4" is stored as "1.19.4, 1.20, 1.20.1", one id to a line. Reading returns the file's
  // order and does not turn it round again.
  write_game_versions_cache(dirs, entries({"1.20.1", "1.20", "1.19.4"}));
  const auto file = dirs.app_cache_dir().value() / "game_versions.txt";
  EXPECT_EQ(utils::read_file(file).value(), "1.19.4\n1.20\n1.20.1");
  EXPECT_EQ(read_game_versions_cache(dirs), (std::vector<std::string>{"1.19.4", "1.20", "1.20.1"}));

  // An empty list is written as well: it replaces the three ids with an empty file instead of
  // leaving them in place.
  write_game_versions_cache(dirs, {});
  EXPECT_EQ(utils::read_file(file).value(), "");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(GameVersionsCacheTest, FailuresAreSilent) {
  // The empty root makes the folder lookup itself fail; the writer returns nothing, so simply
  // coming back is the expected result.
  write_game_versions_cache(TempCache(""), entries({"a"}));
  // The cache folder's place is taken by a file: it cannot be made, and nothing is thrown.
  TempCache dirs(root_);
  std::filesystem::create_directories(root_ / "cache");
  ASSERT_TRUE(utils::write_file_atomically(root_ / "cache" / "Olvex", "not a folder"));
  write_game_versions_cache(dirs, entries({"a"}));
  // The file in the way must survive: the writer neither replaces nor removes it to make room for
  // the folder.
  EXPECT_EQ(utils::read_file(root_ / "cache" / "Olvex").value(), "not a folder");
}

// Two writers at once: a reader only ever sees one whole list.
TEST_F(GameVersionsCacheTest, ConcurrentWritersLeaveOneWholeList) {
  TempCache dirs(root_);
  std::vector<GameResource> a, b;
  // Long lists make a partial write easier to catch. With 2000 ids each text is 10889 bytes: 8890
  // for the ids and 1999 for the newlines between them.
  for (int i = 0; i < 2000; ++i) {
    a.push_back(GameResource{"a" + std::to_string(i), "release", "u", "t", "r"});
    b.push_back(GameResource{"b" + std::to_string(i), "release", "u", "t", "r"});
  }
  // Both texts are made before any thread starts, so the reader can compare against them without a
  // lock.
  const std::string text_a = game_versions_cache_text(a), text_b = game_versions_cache_text(b);
  std::atomic<bool> stop = false;
  std::thread reader([&] {
    const auto file = dirs.app_cache_dir().value() / "game_versions.txt";
    while (!stop) {
      // A failed read is skipped, because the reader may run before either writer has created the
      // file.
      if (auto seen = utils::read_file(file)) {
        EXPECT_TRUE(*seen == text_a || *seen == text_b);
      }
    }
  });
  std::thread first([&] { for (int i = 0; i < 30; ++i) write_game_versions_cache(dirs, a); });
  std::thread second([&] { for (int i = 0; i < 30; ++i) write_game_versions_cache(dirs, b); });
  // The order of the joins matters. The reader loops until `stop` is set, so joining it first
  // would hang, and setting `stop` before the writers are done would end the check early.
  first.join();
  second.join();
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace olvex::instance::version
