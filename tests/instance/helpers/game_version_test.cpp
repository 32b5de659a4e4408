// Game version ordering: positions in the shipped and cached lists, when a refresh may fetch
// the manifest, release series of releases and snapshots, and the shipped list itself.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/game_version.hpp"
#include "instance/version/network_test_support.hpp"
#include "launcher_config/config_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"

namespace olvex::instance {
namespace {

namespace fs = std::filesystem;
using launcher_config::testing::TempDir;
using launcher_config::testing::write_text;
// The results describe the first id as seen from the second: `compare("1.19.4", "1.20")` giving
// `kEarlier` means that 1.19.4 is the older one.
constexpr auto kEarlier = std::strong_ordering::less;
constexpr auto kEqual = std::strong_ordering::equal;
constexpr auto kLater = std::strong_ordering::greater;

// Points the app's folders into one temporary directory, so that tests can write the shipped list
// under "res" and the cached one under "cache" independently.
class ListFolders : public utils::AppDirectories {
 public:
  explicit ListFolders(fs::path dir) : dir_(std::move(dir)) {}
  utils::Result<fs::path, std::string> app_data_dir() const override { return dir_ / "data"; }
  utils::Result<fs::path, std::string> app_cache_dir() const override { return dir_ / "cache"; }
  utils::Result<fs::path, std::string> resource_dir() const override { return dir_ / "res"; }

 private:
  fs::path dir_;
};

// Neither list exists until a test writes it, and each write replaces the whole list. The cache
// and the refresh count carry over from one call to the next within a test.
class GameVersionTest : public ::testing::Test {
 protected:
  void shipped(const std::string& text) { write_text(tmp_ / "res" / "assets" / "game" / "versions.txt", text); }
  void cached(const std::string& text) { write_text(tmp_ / "cache" / "game_versions.txt", text); }

  // A refresh that counts its calls and, when given, rewrites the cache as a fetch would.
  GameVersionSources sources(std::optional<std::string> fetched = std::nullopt) {
    GameVersionSources made;
    // A plain pointer to the fixture's member, so the sources must not be used after the fixture
    // is gone.
    made.dirs = &dirs_;
    made.refresh_cache = [this, fetched]() -> boost::asio::awaitable<void> {
      // Counted even if nothing was fetched; the cache then stays as it was, as after a fetch that
      // brings nothing new.
      ++refreshes_;
      if (fetched) cached(*fetched);
      co_return;
    };
    return made;
  }
  std::strong_ordering compare(const std::string& a, const std::string& b, bool refresh = false,
                               std::optional<std::string> fetched = std::nullopt) {
    return runtime_->block_on(compare_game_versions(sources(fetched), a, b, refresh)).value();
  }
  std::string major(const std::string& id, bool refresh = false, std::optional<std::string> fetched = std::nullopt) {
    return runtime_->block_on(major_game_version(sources(fetched), id, refresh)).value();
  }

  TempDir tmp_;
  // Built from `tmp_`, which must stay declared before it because members are initialized in
  // declaration order.
  ListFolders dirs_{tmp_.path()};
  int refreshes_ = 0;
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
};

TEST_F(GameVersionTest, PositionsInTheListsOrderTheIds) {
  // The places are 1.19.3 at 0, 23w13a at 1, 1.19.4 at 2 and again at 6, 23w14a at 3, the empty
  // line at 4, 1.20 at 5 and 1.20.1 at 7. By its second place 1.19.4 would wrongly come after
  // 1.20.
  shipped("1.19.3\n  23w13a \n1.19.4\r\n23w14a\n\n1.20\n1.19.4\n1.20.1\n");
  cached("1.20.1\n23w31a\n1.20.2");
  struct Case {
    std::string a, b;
    std::strong_ordering expected;
  };
  // Both ids are always placed in the same list, since places from two lists cannot be compared.
  // For 1.20.1 and 23w31a the shipped list lacks the second, so the cache decides with 0 against
  // 1.
  const std::vector<Case> cases = {
      {"1.19.4", "23w14a", kEarlier},
      {"23w14a", "1.19.4", kLater},
      {"1.20.1", "1.20.1", kEqual},
      {"23w13a", "1.19.3", kLater},  // trimmed lines match
      {" 23w13a", "1.20.1", kLater},  // an untrimmed id matches no line: unlisted is newest
      {"1.19.4", "1.20", kEarlier},   // a duplicated line counts at its first place
      {"1.20.1", "23w31a", kEarlier}, // one in the cache only: both from the cache
      {"1.19.3", "23w31a", kLater},   // the shipped id is missing from the cache: unlisted
      {"1.20.2", "9.9", kEarlier},
      {"9.9", "1.20.2", kLater},
      {"9.9", "8.8", kEqual},
      {"9.9", "9.9", kEqual},
      {"", "1.19.3", kLater},    // the empty line of the shipped list is an entry too
  };
  for (const Case& c : cases) EXPECT_EQ(compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  EXPECT_EQ(refreshes_, 0) << "no fetch without a refresh allowed";
}

// The one order both the comparison and the instance list's sort use; they differ only in the
// place a repeated line gives its id.
TEST(GameVersionOrderTest, PlacesInOneListOrderTheIds) {
  // Only 1.8.9 is repeated, at 0 and 9, while 1.20.1 stands at 8. Against 1.20.1 it is therefore
  // earlier by its first line (0 < 8) and later by its last (9 > 8); the other pairs do not depend
  // on the choice.
  const std::vector<std::string> list = {"1.8.9", "1.9",  "1.10",   "1.12.2", "1.19.4", "23w14a",
                                         "1.20-pre1", "1.20", "1.20.1", "1.8.9"};
  const GameVersionIndex first = game_version_index(list, RepeatedVersion::FirstLine);
  const GameVersionIndex last = game_version_index(list, RepeatedVersion::LastLine);
  struct Case {
    std::string a, b;
    std::strong_ordering first_line, last_line;
  };
  const std::vector<Case> cases = {
      {"1.19.4", "23w14a", kEarlier, kEarlier},     // a release before the snapshot after it
      {"23w14a", "1.20", kEarlier, kEarlier},       // the snapshot before the next release
      {"1.9", "1.10", kEarlier, kEarlier},          // by place, not by text
      {"1.10", "1.9", kLater, kLater},
      {"1.20-pre1", "1.20", kEarlier, kEarlier},    // a pre-release before its release
      {"1.20.1", "1.20-pre1", kLater, kLater},
      {"1.20.2", "1.20.1", kLater, kLater},         // unlisted: newer than every listed id
      {"b1.7.3", "1.8.9", kLater, kLater},
      {"1.8.9", "rd-132211", kEarlier, kEarlier},
      {"b1.7.3", "rd-132211", kEqual, kEqual},      // two unlisted ids
      {"", "1.9", kLater, kLater},
      {"1.20", "1.20", kEqual, kEqual},
      {"1.8.9", "1.20.1", kEarlier, kLater},        // the repeated line: first or last place
      {"1.8.9", "1.8.9", kEqual, kEqual},
  };
  // The walk of the list and the index give every id the same line.
  const auto order = [&](const std::string& a, const std::string& b, RepeatedVersion repeated) {
    // The index must be built with the same choice for repeated lines as the walk, or the two
    // lookups would disagree on 1.8.9.
    const GameVersionIndex& index = repeated == RepeatedVersion::FirstLine ? first : last;
    const auto pa = game_version_position(list, a, repeated);
    const auto pb = game_version_position(list, b, repeated);
    EXPECT_EQ(pa, game_version_position(index, a)) << a;
    EXPECT_EQ(pb, game_version_position(index, b)) << b;
    // A position is empty for an unlisted id. An empty one orders after every place in the list,
    // and two empty ones are equal.
    return game_version_order(pa, pb);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order(c.a, c.b, RepeatedVersion::FirstLine), c.first_line) << c.a << " vs " << c.b << ", first line";
    EXPECT_EQ(order(c.a, c.b, RepeatedVersion::LastLine), c.last_line) << c.a << " vs " << c.b << ", last line";
  }
  EXPECT_EQ(game_version_position(first, "1.8.9"), 0u);
  EXPECT_EQ(game_version_position(last, "1.8.9"), 9u);
  // The lookup itself does not trim, so whoever reads a list has to trim its lines first.
  EXPECT_EQ(game_version_position(list, " 1.9", RepeatedVersion::FirstLine), std::nullopt) << "matched byte for byte";
}

// The steps build on each other: the cache rewritten by one call is what the later ones read, so
// their order matters.
TEST_F(GameVersionTest, ARefreshFetchesOnlyWhenTheListsFallShort) {
  shipped("1.20\n1.20.1\n");
  cached("1.20.1\n23w31a");
  EXPECT_EQ(compare("1.20", "1.20.1", true), kEarlier);
  EXPECT_EQ(compare("1.20.1", "23w31a", true), kEarlier);
  EXPECT_EQ(refreshes_, 0) << "both found in one list";

  // 24w01a is in neither list, which triggers the fetch. The new cache holds 23w31a at 1 and
  // 24w01a at 3, hence earlier.
  EXPECT_EQ(compare("23w31a", "24w01a", true, "1.20.1\n23w31a\n1.20.2\n24w01a"), kEarlier);
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(compare("24w02a", "1.20.1", true), kLater) << "still missing after the fetch: newest";
  EXPECT_EQ(refreshes_, 2);
  // From place 3 in the fetched cache the walk goes back to 1.20.2, whose series is 1.20.
  EXPECT_EQ(major("24w01a", true), "1.20");
  EXPECT_EQ(refreshes_, 2) << "the cache holds it now";
  // A comparison treats an unlisted id as the newest, but its series cannot be told, so the answer
  // is empty rather than a guess.
  EXPECT_EQ(major("24w02a", true), "");
  EXPECT_EQ(refreshes_, 3);
  EXPECT_EQ(major("24w03a", false), "");
  EXPECT_EQ(refreshes_, 3);
}

TEST_F(GameVersionTest, ReleaseSeries) {
  // A release is cut to its first two numbers, whatever follows them; text that does not start
  // like a release comes back unchanged, as 23w14a does. The ideographic space U+3000 counts as
  // white space at the front.
  const std::vector<std::pair<std::string, std::string>> normalized = {
      {"1.20.1", "1.20"}, {"1.20.1-pre1", "1.20"}, {"1.8", "1.8"}, {"1.21.4 Pre-Release 1", "1.21"},
      {"26.1-snapshot-1", "26.1"}, {"23w14a", "23w14a"}, {"1", "1"}, {"\u30001.16.5\u3000x", "1.16"},
      {"", ""},
  };
  for (const auto& [id, series] : normalized) EXPECT_EQ(normalize_version_id(id), series) << id;

  const std::vector<std::string> list = {"1.19.3", "23w13a", "1.19.4", "23w14a", "b1.7.3", " 1.20 ", "24w01a"};
  // The search starts just before the given position and goes backwards: from 3 it looks at 1.19.4
  // first and cuts it to 1.19.
  EXPECT_EQ(find_last_release_version(list, 3), "1.19");
  EXPECT_EQ(find_last_release_version(list, 2), "1.19") << "the entry at the position is not looked at";
  // Nothing comes before the first entry, so there is no release to find.
  EXPECT_EQ(find_last_release_version(list, 0), "");
  EXPECT_EQ(find_last_release_version(list, 6), "1.20") << "trimmed for the match";
  // Old ids such as b1.7.3 and rd-132211 do not have the form of a release and are passed over.
  EXPECT_EQ(find_last_release_version({"23w13a", "b1.7.3", "rd-132211"}, 3), "");
  // A position past the end is allowed and searches the whole list; here it passes 24w01a and
  // stops at 1.20.
  EXPECT_EQ(find_last_release_version(list, 99), "1.20");

  EXPECT_TRUE(std::regex_search("1.20", release_version_regex()));
  EXPECT_FALSE(std::regex_search("1.", release_version_regex()));
  // `regex_search` would accept a match anywhere, so this shows that the expression itself is tied
  // to the start of the text.
  EXPECT_FALSE(std::regex_search("a1.2", release_version_regex()));
}

TEST_F(GameVersionTest, MajorVersionOfAnyId) {
  // No list at all: a release is known by its form alone.
  EXPECT_EQ(major("1.20.1"), "1.20");
  // A blank id is empty once trimmed and has no series.
  EXPECT_EQ(major("  "), "");
  EXPECT_EQ(major("23w14a"), "");
  shipped("1.19.3\n23w13a\n1.19.4\n23w14a\n");
  cached("1.19.4\n23w14a\n1.20\n23w31a");
  // 23w14a is at place 3 of the shipped list and 1.19.4 right before it, so the series is 1.19.
  EXPECT_EQ(major("23w14a"), "1.19");
  EXPECT_EQ(major("23w31a"), "1.20") << "from the cache when the shipped list lacks it";
  // In neither list, but its form alone tells the series; the spaces around it are trimmed first.
  EXPECT_EQ(major(" 1.18.2 "), "1.18");
  shipped("23w13a\n1.19.4\n");
  EXPECT_EQ(major("23w13a"), "") << "found in the shipped list with no release before it";
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(GameVersionTest, TheShippedListOrdersRealIds) {
  fs::create_directories(tmp_ / "res" / "assets" / "game");
  fs::copy_file(test::data_path("../../assets/game/versions.txt"), tmp_ / "res" / "assets" / "game" / "versions.txt");
  const std::vector<std::string> oldest_first = {"rd-132211", "c0.0.11a", "b1.7.3", "1.6.4", "1.12.2",
                                                 "3D Shareware v1.34", "1.16.5", "1.19.4", "23w13a", "23w14a", "1.20.1",
                                                 "24w14a", "1.21.4", "26.2"};
  // Neighbours are enough, since places in one list order all ids once each pair holds. An id
  // before the last that was missing from the list would count as newest and fail against its
  // successor.
  for (std::size_t i = 0; i + 1 < oldest_first.size(); ++i) {
    EXPECT_EQ(compare(oldest_first[i], oldest_first[i + 1]), kEarlier) << oldest_first[i] << " < " << oldest_first[i + 1];
  }
  EXPECT_EQ(major("23w14a"), "1.19");
  EXPECT_EQ(major("24w14a"), "1.20");
  // Comes from the id's own text, so it holds whether or not the shipped list has this id.
  EXPECT_EQ(major("26.3-snapshot-1"), "26.3");
  // Starts with "3D", so it is not read as a release, and the "1.34" inside it is not taken for
  // the series.
  EXPECT_EQ(major("3D Shareware v1.34"), "1.13") << "the last release before it";
}

TEST(GameVersionAppTest, ARefreshFetchesTheManifestFromTheConfiguredSources) {
  instance::version::testing::LoopbackSources sources;
  // The manifest puts the newest version first, whereas the lists run from oldest to newest. The
  // comparison after the fetch gives 24w01a as later, so the order has to be turned round on the
  // way into the cache.
  const std::string manifest =
      R"({"latest":{"release":"1.20.4","snapshot":"24w01a"},"versions":[)"
      R"({"id":"24w01a","type":"snapshot","url":"u","time":"t","releaseTime":"2024-01-03T00:00:00+00:00"},)"
      R"({"id":"1.20.4","type":"release","url":"u","time":"t","releaseTime":"2023-12-07T00:00:00+00:00"}]})";
  // Both servers give the same answer, and requests are summed over the two, so the test does not
  // depend on which one is asked first.
  sources.official.route("/mc/game/version_manifest.json", test::http::json_reply(manifest));
  sources.mirror.route("/mc/game/version_manifest.json", test::http::json_reply(manifest));

  shell::test::TestShell test_shell;
  shell::App app = test_shell.build();
  const shell::AppHandle handle = app.handle();
  auto& runtime = *test_shell.runtime;
  const auto requests = [&] { return sources.official.requests().size() + sources.mirror.requests().size(); };

  // Without configuration or client there is nothing to fetch with.
  EXPECT_EQ(runtime.block_on(compare_game_versions(handle, "24w01a", "1.20.4", true)).value(), kEqual);
  EXPECT_EQ(requests(), 0u);

  handle.managed().emplace<launcher_config::ManagedLauncherConfig>();
  handle.managed().emplace<tasks::net::HttpClient>(tasks::net::HttpClient::build(runtime.executor(), {}).value());
  // With the means to fetch in place but no permission, both ids stay unlisted and count as equal,
  // and no request goes out.
  EXPECT_EQ(runtime.block_on(compare_game_versions(handle, "24w01a", "1.20.4", false)).value(), kEqual);
  EXPECT_EQ(requests(), 0u);
  // The same pair as before, now with a fetch allowed: both ids gain a place, and the result
  // changes from equal to later.
  EXPECT_EQ(runtime.block_on(compare_game_versions(handle, "24w01a", "1.20.4", true)).value(), kLater);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(runtime.block_on(major_game_version(handle, "24w01a", true)).value(), "1.20");
  EXPECT_EQ(requests(), 1u) << "the cache written by the fetch answers";
}

}  // namespace
}  // namespace olvex::instance
