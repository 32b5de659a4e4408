// The instance list: what each summary derives from an instance, the sort orders of the
// instances page, and the whole command on the shared fixture game directory (the rescan, the
// campus and MultiMC facts, the version facts from the shipped list, the selection repair).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "instance/commands/../helpers/refresh_test_support.hpp"
#include "instance/commands/instance_list.hpp"
#include "launcher_config/config_events.hpp"
#include "support/fixture_game_dir.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// The id is built before name is moved from, and the path is built from instance.name because the
// parameter no longer holds the text by then. Reordering these lines would give empty parts.
Instance instance_of(std::string name, std::string version) {
  Instance instance;
  instance.id = name + "-id";
  instance.name = std::move(name);
  instance.version = std::move(version);
  instance.version_path = "/games/versions/" + instance.name;
  return instance;
}

launcher_config::GameConfig with_isolation(bool isolated) {
  launcher_config::GameConfig config;
  config.version_isolation = isolated;
  return config;
}

TEST(InstanceListTest, IsolationAndItsSource) {
  // Inputs come first, then the expected results. An empty own means that the instance has no
  // settings of its own, which differs from having settings with isolation off.
  struct Case {
    const char* what;
    bool locked;
    bool use_own;
    std::optional<bool> own;
    bool global;
    bool isolated;
    std::string_view source;
    std::optional<bool> spec_version_isolation;
  };
  // The order of precedence is the lock, then the instance's own settings if they are both wanted
  // and present, then the global ones. In the second row own false beats global true. In the
  // fourth the own value is reported as true although the global false decides.
  const Case cases[] = {
      {"locked wins", true, true, false, false, true, kIsolationLocked, false},
      {"own settings used", false, true, false, true, false, kIsolationInstance, false},
      {"own settings wanted but none", false, true, std::nullopt, false, false, kIsolationGlobal, std::nullopt},
      {"own settings kept but unused", false, false, true, false, false, kIsolationGlobal, true},
      {"global only", false, false, std::nullopt, true, true, kIsolationGlobal, std::nullopt},
  };
  for (const Case& c : cases) {
    Instance instance = instance_of("a", "1.20.1");
    instance.isolation_locked = c.locked;
    instance.use_spec_game_config = c.use_own;
    if (c.own) instance.spec_game_config = with_isolation(*c.own);
    const InstanceSummary summary = summarize_instance(instance, with_isolation(c.global), VersionFacts{"1.20", true});
    EXPECT_EQ(summary.is_version_isolated, c.isolated) << c.what;
    EXPECT_EQ(summary.isolation_source, c.source) << c.what;
    EXPECT_EQ(summary.spec_version_isolation, c.spec_version_isolation) << c.what;
  }
}

TEST(InstanceListTest, ShownNameAndTheSummarysJsonForm) {
  Instance instance = instance_of("folder", "1.20.1");
  // A display name of nothing but blanks falls back to the folder name. Once there is visible text
  // the name is returned as it is, outer spaces included.
  instance.display_name = " \t\xE3\x80\x80 ";  // blanks only, an ideographic space among them
  EXPECT_EQ(shown_name(instance), "folder");
  instance.display_name = "  My Pack ";
  EXPECT_EQ(shown_name(instance), "  My Pack ");

  instance.play_time = 3600;
  instance.game_dir = "Main";
  const InstanceSummary summary = summarize_instance(instance, with_isolation(false), VersionFacts{"1.20", true});
  // Comparing the whole text pins the member names, their order and the use of null for absent
  // values, so a renamed or moved field shows up here.
  EXPECT_EQ(codec::encode_compact(summary).value(),
            R"({"id":"folder-id","name":"  My Pack ","folder":"folder","gameDir":"Main","description":"","iconSrc":"",)"
            R"("starred":false,"playTime":3600,"versionPath":"/games/versions/folder","version":"1.20.1",)"
            R"("majorVersion":"1.20","modLoader":{"status":"Installed","loaderType":"Unknown","version":"","branch":null},)"
            R"("optifine":null,"supportQuickPlay":true,"useSpecGameConfig":false,"isVersionIsolated":false,)"
            R"("isolationSource":"global","modpackVersion":null,"isComponentProfile":false,)"
            R"("campusInstallPending":false,"origin":null})");

  // A command's answer is a parsed value: a play time beyond 64 bits keeps its digits there.
  InstanceSummary veteran = summary;
  // The cast comes before the shift because shifting a plain int by 64 is undefined. The value is
  // 2^64 + 5, or 18446744073709551621, which a 64-bit integer cannot hold.
  veteran.play_time = (static_cast<unsigned __int128>(1) << 64) + 5;
  const std::string answered = json::to_compact_string(codec::encode_value(veteran).value());
  EXPECT_NE(answered.find(R"("playTime":18446744073709551621,)"), std::string::npos) << answered;

  InstanceSummary bad = summary;
  // The byte 0xFF cannot occur in valid UTF-8. One such path makes the encoding of the whole list
  // fail, and the message arrives without any added context.
  bad.version_path = std::string("/games/versions/\xff");
  auto refused = codec::encode_value(std::vector<InstanceSummary>{bad});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "path contains invalid UTF-8 characters");
}

// Takes the list by value because the sort works in place, which lets the caller use one constant
// list for all three orders.
std::vector<std::string> names_after_sort(std::vector<InstanceSummary> summaries, std::string_view sort_by) {
  const VersionIndex index = version_index({"b1.7.3", "1.8.9", "1.19.4", "23w14a", "1.20.1", "1.8.9-dup", "1.8.9"});
  sort_instance_summaries(summaries, index, sort_by);
  std::vector<std::string> names;
  for (const InstanceSummary& s : summaries) names.push_back(s.name);
  return names;
}

// Fills just the two fields that the orders compare here; the rest keep their defaults.
InstanceSummary summary_of(std::string name, std::string version) {
  InstanceSummary summary;
  summary.name = std::move(name);
  summary.version = std::move(version);
  return summary;
}

TEST(InstanceListTest, SortOrders) {
  const std::vector<InstanceSummary> summaries = {
      summary_of("unlisted", "24w99z"), summary_of("new", "1.20.1"), summary_of("Beta", "1.19.4"),
      summary_of("old", "1.8.9"),       summary_of("alpha", "1.19.4"), summary_of("Zed", "25w01a"),
      summary_of("\xC3\x89tude", "1.19.4")};
  // 1.8.9 occurs twice in the list and keeps its later place, after 1.20.1.
  EXPECT_EQ(names_after_sort(summaries, "versionAsc"),
            (std::vector<std::string>{"alpha", "Beta", "\xC3\x89tude", "new", "old", "unlisted", "Zed"}));
  // Descending order turns the versions round but not the names within one version: alpha, Beta
  // and Étude keep their order. Versions missing from the index count as newest, so they come last
  // when ascending and first here.
  EXPECT_EQ(names_after_sort(summaries, "versionDesc"),
            (std::vector<std::string>{"unlisted", "Zed", "old", "new", "alpha", "Beta", "\xC3\x89tude"}));
  // Names compare without regard to ASCII case, so alpha precedes Beta and unlisted precedes Zed.
  // The accented name comes after Z, not next to E.
  EXPECT_EQ(names_after_sort(summaries, "name"),
            (std::vector<std::string>{"alpha", "Beta", "new", "old", "unlisted", "Zed", "\xC3\x89tude"}));
}

class InstanceListAppTest : public helpers::testing::InstanceAppTest {
 protected:
  // The list is written before any test body runs, so the first call of the command already finds
  // it.
  InstanceListAppTest() {
    // The launcher's shipped list of game versions, oldest first.
    helpers::testing::write_text(shell_.home.path() / "bin" / "assets" / "game" / "versions.txt",
                                 "b1.7.3\n1.8.9\n1.16.5\n1.19.4\n23w14a\n1.20\n1.20.1\n1.20.4\n");
  }

  // Uses EXPECT because the fatal assertions of the test library need a function returning void. A
  // failed command yields an empty list, so callers check the size before they index into it.
  std::vector<InstanceSummary> list() {
    auto listed = run(retrieve_instance_list(handle()));
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().message);
    return listed ? *listed : std::vector<InstanceSummary>{};
  }

  // Counts over everything recorded since the test began, so an unchanged number after another
  // call means that the call sent no such event.
  std::size_t partial_updates() {
    const auto events = shell_.recorder->events();
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const shell::EmittedEvent& e) {
      return e.event == launcher_config::kConfigPartialUpdateEvent;
    }));
  }
};

TEST_F(InstanceListAppTest, NoInstancesAnswerEmptyAndLeaveTheSelection) {
  add_game_dir("Empty");
  // The selected id matches no instance, but with an empty list there is no summary to move the
  // selection to, so it stays and no event is sent.
  config([](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = "gone"; });
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(selected_id(), "gone");
  EXPECT_EQ(partial_updates(), 0U);
}

TEST_F(InstanceListAppTest, FixtureGameDirectoryListsEveryKindAndRepairsTheSelection) {
  const fs::path game_dir = test::make_fixture_game_dir(tmp_ / "games");
  config([&](launcher_config::LauncherConfig& c) {
    c.local_game_directories.push_back({"Fixture", game_dir});
    c.states.all_instances_page.sort_by = "versionAsc";
  });

  const std::vector<InstanceSummary> summaries = list();
  // A fatal check, since fixed positions up to 4 are read further down.
  ASSERT_EQ(summaries.size(), 5U);
  // 1.16.5 first, then the four 1.20.1 instances by their shown names.
  std::vector<std::string> names;
  for (const InstanceSummary& s : summaries) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mmc-pack", "1.20.1", "1.20.1-forge-47.3.0", "Campus Pack",
                                             "Fabric with friends"}));
  for (const InstanceSummary& s : summaries) {
    SCOPED_TRACE(s.folder);
    EXPECT_EQ(s.game_dir, "Fixture");
    EXPECT_EQ(s.version_path, game_dir / "versions" / s.folder);
    // Comparing with the folder test checks both directions: the fact holds for the one named
    // folder and for none of the others.
    EXPECT_EQ(s.is_component_profile, s.folder == "mmc-pack");
    EXPECT_EQ(s.campus_install_pending, s.folder == "campus-pack");
    EXPECT_EQ(s.major_version, s.folder == "mmc-pack" ? "1.16" : "1.20");
    EXPECT_EQ(s.support_quick_play, s.folder != "mmc-pack");
  }
  // Only a whole install record marks a pending install; any other JSON object does not.
  helpers::testing::write_text(game_dir / "versions" / "campus-pack" / ".olvex-update" / "campus-install.json",
                               R"({"instanceId":"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e04"})");
  for (const InstanceSummary& s : list()) EXPECT_FALSE(s.campus_install_pending) << s.folder;
  EXPECT_EQ(summaries[4].id, test::kFixtureFabric.id);
  EXPECT_TRUE(summaries[4].starred);
  EXPECT_EQ(summaries[4].mod_loader.loader_type, ModLoaderType::Fabric);
  EXPECT_EQ(summaries[2].mod_loader.loader_type, ModLoaderType::Forge);

  // The empty selection moved to the first summary, once, with its event, and was saved.
  EXPECT_EQ(selected_id(), test::kFixtureMultiMc.id);
  EXPECT_EQ(partial_updates(), 1U);
  EXPECT_NE(helpers::testing::read_text(tmp_ / "olvex.conf.json").find(std::string(test::kFixtureMultiMc.id)),
            std::string::npos);

  // A selection that is listed stays, and nothing is written.
  config([](launcher_config::LauncherConfig& c) { c.states.shared.selected_instance_id = std::string(test::kFixtureForge.id); });
  config([](launcher_config::LauncherConfig& c) { c.states.all_instances_page.sort_by = "versionDesc"; });
  // The time is read after both changes to the configuration, so a later difference could come
  // only from the list command.
  const auto before = fs::last_write_time(tmp_ / "olvex.conf.json");
  const std::vector<InstanceSummary> again = list();
  ASSERT_EQ(again.size(), 5U);
  // Under versionDesc the 1.16.5 instance moves from first to last. The selected Forge instance is
  // kept wherever it lands, as it is still listed.
  EXPECT_EQ(again.back().folder, "mmc-pack");
  EXPECT_EQ(selected_id(), test::kFixtureForge.id);
  EXPECT_EQ(partial_updates(), 1U);
  EXPECT_EQ(fs::last_write_time(tmp_ / "olvex.conf.json"), before);
}

TEST_F(InstanceListAppTest, ACampusInstallWaitingForItsClientIsListedAsPending) {
  const fs::path game_dir = test::make_fixture_game_dir(tmp_ / "games");
  const fs::path pending = test::strip_campus_instance_to_pending(game_dir);
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", game_dir}); });
  // The second pass checks that listing a pending install does not itself change what the next
  // call sees.
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<InstanceSummary> summaries = list();
    ASSERT_EQ(summaries.size(), 5U);
    const auto found = std::find_if(summaries.begin(), summaries.end(),
                                    [](const auto& s) { return s.id == test::kFixtureCampusPending.id; });
    ASSERT_NE(found, summaries.end());
    EXPECT_TRUE(found->campus_install_pending);
    EXPECT_EQ(found->name, "Campus Pack");
    EXPECT_EQ(found->version_path, pending);
    EXPECT_EQ(found->game_dir, "Fixture");
  }
  // Listing it made no client files and left the instance map without it.
  EXPECT_FALSE(fs::exists(pending / "campus-pack.json"));
  // The instance is among the five summaries yet absent from the map, so code that looks up a
  // listed id in the map must allow for a miss.
  EXPECT_FALSE(map().contains(std::string(test::kFixtureCampusPending.id)));
}

TEST_F(InstanceListAppTest, AnInstanceMadeOnDiskListsAfterTheNextCall) {
  const fs::path game_dir = test::make_fixture_game_dir(tmp_ / "games");
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", game_dir}); });
  // This first call fills the instance map, so the new folder has to be found by a rescan and not
  // by a first load.
  ASSERT_EQ(list().size(), 5U);
  // What a creation leaves: the folder with its version JSON, its jar and no record yet.
  const fs::path made = game_dir / "versions" / "fresh";
  std::string version_json = test::read_data_file("mojang/versions/1.8.9.json");
  const std::string id_member = R"("id": "1.8.9")";
  ASSERT_NE(version_json.find(id_member), std::string::npos);
  // The id is changed to the folder's name, so the version 1.8.9 expected below cannot be taken
  // from it. The check above makes sure the text was found, as replace throws when given npos.
  version_json.replace(version_json.find(id_member), id_member.size(), R"("id":"fresh")");
  helpers::testing::write_text(made / "fresh.json", version_json);
  test::write_fixture_client_jar(made / "fresh.jar", "1.8.9");
  // No scan is requested here; the list command has to look at the disk again by itself.
  const std::vector<InstanceSummary> summaries = list();
  ASSERT_EQ(summaries.size(), 6U);
  const auto fresh = std::find_if(summaries.begin(), summaries.end(), [](const auto& s) { return s.folder == "fresh"; });
  ASSERT_NE(fresh, summaries.end());
  EXPECT_EQ(fresh->version, "1.8.9");
  EXPECT_EQ(fresh->major_version, "1.8");
  EXPECT_FALSE(fresh->support_quick_play);
}

}  // namespace
}  // namespace olvex::instance::commands
