// select_suitable_jre on an application with the managed state set-up registers: an instance
// whose version folder holds Mojang's 1.20.1 version JSON, runtimes made of "release" files,
// and the launching queue the call appends to.

#include "launch/java/suitable_jre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/shell_test_app.hpp"
#include "support/host_driver.hpp"
#include "support/test_data.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch::java {
namespace {

namespace fs = std::filesystem;

// Checks which runtime a launch is given and that a refused call adds nothing to the launching
// queue. The fixture fills the application's managed state in SetUp. The tests then change the
// configuration or the files of the version folder, run the call through select() and look at a
// copy of the queue. Successful calls in one test add up in that queue, so the expected sizes
// depend on the calls before. The last test starts a real launcher instead, and sets it up through
// files written beforehand.
constexpr std::string_view kInstanceId = "5b1a3c1e-0d7e-4f55-9a43-2f1c0c6c2a10";

// Every id is older than the thresholds but for the ones 1.20.1 is compared with.
class FixedOrder final : public GameVersionOrder {
 public:
  // Orders two ids by their place in the list: "1.20.1" at 3 is newer than "21w19a" at 1 and older
  // than "24w14a" at 4. An id not in the list gets place 6, after all the listed ones, and two
  // such ids are equal.
  boost::asio::awaitable<std::strong_ordering> compare(std::string a, std::string b, bool) override {
    static const std::vector<std::string> ids{"17w13a", "21w19a", "1.18-pre2", "1.20.1", "24w14a", "26.1-snapshot-1"};
    const auto pa = std::find(ids.begin(), ids.end(), a);
    const auto pb = std::find(ids.begin(), ids.end(), b);
    co_return (pa - ids.begin()) <=> (pb - ids.begin());
  }
};

// Replaces the whole file if it exists, which the tests use to swap a version JSON. The stream is
// a temporary and closes at the end of the statement, so the text is written out before the next
// step reads it.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class SuitableJreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    version_path_ = shell_.home.path() / "games" / "versions" / "1.20.1";
    write(version_path_ / "1.20.1.json", test::read_data_file("mojang/versions/1.20.1.json"));
    java17_ = runtime_with_release("jdk-17", "17.0.2");
    java8_ = runtime_with_release("jre-8", "1.8.0_401");

    launcher_config::LauncherConfig config = launcher_config::default_launcher_config();
    // These paths are why the runtimes count as added by the user. Java 17 stands first, so an
    // answer of 8 is not simply the first entry.
    config.extra_java_paths = {java17_, java8_};
    // Off globally, while the instance below locks isolation on, so the queued launch shows which
    // of the two wins.
    config.global_game_config.version_isolation = false;
    handle_.managed().emplace<launcher_config::ManagedLauncherConfig>(std::move(config));

    instance::Instance target;
    target.id = kInstanceId;
    target.name = "1.20.1";
    target.version = "1.20.1";
    target.version_path = version_path_;
    target.isolation_locked = true;
    // The map is keyed by the same id the instance carries, the one select() passes by default.
    instance::InstanceMap map{{target.id, target}};
    handle_.managed().emplace<instance::ManagedInstanceMap>(std::move(map));
    // Starts with no runtimes, so those the tests expect have to be found through the configured
    // paths.
    handle_.managed().emplace<launcher_config::java::ManagedJavaList>();
    handle_.managed().emplace<ManagedLaunchingQueue>();
    // No download is scheduled here, so the monitor needs no runner.
    tasks::manage_task_monitor(handle_, nullptr);
  }

  // bin/java is an empty file that cannot report a version, so everything known about the runtime
  // comes from release. Returns the path of bin/java, the form the configuration takes.
  std::string runtime_with_release(const std::string& folder, const std::string& version) {
    const fs::path home = shell_.home.path() / "jvm" / folder;
    write(home / "release", "JAVA_VERSION=\"" + version + "\"\nIMPLEMENTOR=\"Test\"\n");
    write(home / "bin" / "java", "");
    return (home / "bin" / "java").string();
  }

  template <class F>
  void configure(F change) {
    // The lock is held while change runs, so change must not lock the configuration itself.
    auto locked = handle_.state<launcher_config::ManagedLauncherConfig>().lock();
    ASSERT_TRUE(locked);
    change(**locked);
  }

  utils::Result<JavaInfo, utils::OlvexError> select(std::string id = std::string(kInstanceId),
                                                    std::string platform_text = "linux-x86_64") {
    FixedOrder order;
    // There are two results, one inside the other: the outer tells whether the coroutine ran to
    // its end, the inner is the command's own answer. block_on returns after the coroutine is
    // done, so handing it the local order by reference is fine.
    auto done = shell_.runtime->block_on(select_suitable_jre(handle_, std::move(id), order, std::move(platform_text)));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }

  // Returns a copy, so the caller can inspect the entries without holding the lock.
  LaunchingQueue queue() {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    EXPECT_TRUE(locked);
    return **locked;
  }

  shell::test::TestShell shell_;
  // Built from shell_, and handle_ is taken from it in turn, so the three have to stay declared in
  // this order.
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
  fs::path version_path_;
  std::string java17_;
  std::string java8_;
};

// The complete record, with its unused members written out as null. A later test shows that an
// object with just the instanceId is not taken as an install under way.
std::string install_record(const std::string& id) {
  return R"({"instanceId":")" + id + R"(","instanceName":"pack","label":"Pack","phase":"installing","error":null,)"
         R"("group":null,"progress":null,"clientGroup":null,"target":null})";
}

TEST_F(SuitableJreTest, TheChosenRuntimeIsAnsweredAndTheLaunchQueued) {
  configure([&](launcher_config::LauncherConfig& c) {
    c.global_game_config.game_java.auto_select = false;
    c.global_game_config.game_java.exec_path = java8_;
  });
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // Launch ids rise across the whole process, so an earlier test may have moved them past the
  // clock: the id handed out just before bounds this launch's from below.
  const auto floor = static_cast<std::int64_t>(next_launching_id(static_cast<std::uint64_t>(before)));
  auto chosen = select();
  ASSERT_TRUE(chosen) << chosen.error().message;
  // By hand: the configured runtime whatever the version asks for.
  EXPECT_EQ(chosen->exec_path, java8_);
  EXPECT_EQ(chosen->name, "JRE 1.8.0_401");
  EXPECT_TRUE(chosen->is_user_added);

  const LaunchingQueue entries = queue();
  ASSERT_EQ(entries.size(), 1u);
  const LaunchingState& state = entries.front();
  EXPECT_GT(static_cast<std::int64_t>(state.id), floor);
  // If the clock reads 1000 and floor is 1000, the id may go up to 1005, which leaves room for a
  // slow run. If earlier ids have pushed floor to 1010, the bound is 1011, and with the check
  // above exactly 1011 is left.
  EXPECT_LE(static_cast<std::int64_t>(state.id), std::max(before + 5, floor + 1));
  EXPECT_EQ(state.current_step, 1u);
  EXPECT_EQ(state.selected_java, *chosen);
  EXPECT_EQ(state.selected_instance.id, kInstanceId);
  EXPECT_EQ(state.client_info.id, "1.20.1");
  // The instance locks isolation on, whatever the global settings say.
  EXPECT_TRUE(state.game_config.version_isolation);
  EXPECT_EQ(state.game_config.game_java.exec_path, java8_);
  // Nothing has been started yet: the entry has neither a process nor a command line.
  EXPECT_EQ(state.pid, 0u);
  EXPECT_TRUE(state.full_command.empty());

  // Automatic: 1.20.1 asks for 17 in its javaVersion.
  configure([&](launcher_config::LauncherConfig& c) { c.global_game_config.game_java.auto_select = true; });
  auto automatic = select();
  ASSERT_TRUE(automatic) << automatic.error().message;
  EXPECT_EQ(automatic->major_version, 17);
  EXPECT_EQ(queue().size(), 2u);
}

TEST_F(SuitableJreTest, EveryRefusalLeavesTheQueueEmpty) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string id;
    std::string platform_text;
    std::string error;
  };
  // Declared outside the cases so that the lock taken in the last arrange is still held when
  // select() runs after it.
  std::optional<instance::modpack_update::UpdateLockGuard> held;
  // The cases share one fixture and run in this order, each arrange starting from what the one
  // before left behind. Moving or removing one changes the state the next ones rely on.
  const Case cases[] = {
      {"unknown instance", [] {}, "no-such-id", "linux-x86_64", "INSTANCE_NOT_FOUND_BY_ID"},
      {"campus install under way",
       [&] { write(version_path_ / ".olvex-update" / "campus-install.json", install_record(std::string(kInstanceId))); },
       std::string(kInstanceId), "linux-x86_64", "LAUNCH_INSTANCE_INSTALLING"},
      {"component profile of another system",
       [&] {
         // Takes away the install record of the case before, which would still mark the instance
         // as installing.
         fs::remove_all(version_path_ / ".olvex-update");
         write(version_path_ / "1.20.1.json",
               R"({"id":"1.20.1","componentProfile":{"platform":"windows-x86_64","compatibleJavaMajors":[17]}})");
       },
       std::string(kInstanceId), "linux-x86_64",
       "Component profile was imported for windows-x86_64; re-import the modpack on linux-x86_64"},
      {"a configured runtime the refresh finds gone",
       [&] {
         // Puts the real version JSON back, so that the foreign component profile no longer
         // decides.
         write(version_path_ / "1.20.1.json", test::read_data_file("mojang/versions/1.20.1.json"));
         configure([](launcher_config::LauncherConfig& c) {
           c.global_game_config.game_java.auto_select = false;
           c.global_game_config.game_java.exec_path = "/uninstalled/bin/java";
         });
       },
       std::string(kInstanceId), "linux-x86_64", "SELECTED_JAVA_UNAVAILABLE"},
      {"a modpack operation holds the instance",
       [&] {
         configure([&](launcher_config::LauncherConfig& c) {
           // The refresh of the case before dropped the path it did not find.
           EXPECT_EQ(c.global_game_config.game_java.exec_path, "");
           // Sets a runtime that exists, so that the held lock is the one thing left to refuse the
           // launch.
           c.global_game_config.game_java.exec_path = java17_;
         });
         auto guard = instance::modpack_update::lock_instance_for_update(version_path_);
         ASSERT_TRUE(guard);
         held.emplace(std::move(guard).value());
       },
       std::string(kInstanceId), "linux-x86_64", "MODPACK_UPDATE_BUSY"},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto chosen = select(c.id, c.platform_text);
    ASSERT_FALSE(chosen) << c.name;
    EXPECT_EQ(chosen.error().message, c.error) << c.name;
    EXPECT_TRUE(queue().empty()) << c.name;
  }
  // With the lock released and nothing else changed the same call succeeds, so the last refusal
  // was due to the lock alone.
  held.reset();
  EXPECT_TRUE(select());
}

// An instance the map does not hold yet is looked for in the game directories, where only a
// campus install's instance counts.
TEST_F(SuitableJreTest, AnInstanceStillBeingInstalledIsFoundByAScanAndRefused) {
  const std::string folder = "fabric-loader-0.14.21-1.20.1";
  const std::string installing_id = "6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b";
  const fs::path games = shell_.home.path() / "campus-games";
  const fs::path version = games / "versions" / folder;
  for (const std::string& file : {folder + ".json", std::string("olvexcfg.json")}) {
    write(version / file, test::read_data_file("instance/gamedir/versions/" + folder + "/" + file));
  }
  write(version / (folder + ".jar"), "");
  // Adds the directory to the configuration but not the instance to the map, so the call itself
  // has to look through the folder.
  configure([&](launcher_config::LauncherConfig& c) { c.local_game_directories = {{"campus", games}}; });

  // The instance is on disk and its folder is configured, but without an install record it is
  // still answered as unknown.
  auto not_installing = select(installing_id);
  ASSERT_FALSE(not_installing);
  EXPECT_EQ(not_installing.error().message, "INSTANCE_NOT_FOUND_BY_ID");
  // Only a whole record counts: any other JSON object there is no install under way.
  write(version / ".olvex-update" / "campus-install.json", R"({"instanceId":")" + installing_id + R"("})");
  EXPECT_EQ(select(installing_id).error().message, "INSTANCE_NOT_FOUND_BY_ID");
  // Overwrites the partial record. The same id now gives another error, which shows that the scan
  // found the instance.
  write(version / ".olvex-update" / "campus-install.json", install_record(installing_id));
  auto installing = select(installing_id);
  ASSERT_FALSE(installing);
  EXPECT_EQ(installing.error().message, "LAUNCH_INSTANCE_INSTALLING");
  EXPECT_TRUE(queue().empty());
}

TEST_F(SuitableJreTest, AComponentProfileForThisSystemChoosesByItsMajorsAndAMissingFileAnswersItsError) {
  write(version_path_ / "1.20.1.json",
        R"({"id":"1.20.1","javaVersion":{"component":"x","majorVersion":21},)"
        R"("componentProfile":{"platform":"windows-x86_64","compatibleJavaMajors":[8, 17]}})");
  // The Windows platform text stands for a system the profile was made on.
  auto chosen = select(std::string(kInstanceId), "windows-x86_64");
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(chosen->exec_path, java8_);

  // Removes the file after a successful call, so the next call has to read it from disk again to
  // notice.
  fs::remove(version_path_ / "1.20.1.json");
  auto missing = select();
  ASSERT_FALSE(missing);
  // Looks for the system's text for a missing file inside the message and leaves the words around
  // it open.
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos) << missing.error().message;
  // The one entry is from the successful call above.
  EXPECT_EQ(queue().size(), 1u);
}

// Through the running launcher: the start-up refresh finds the instance in the configured game
// directory, and the command answers the runtime the global settings name.
TEST(SuitableJreThroughHostTest, TheLauncherAnswersTheConfiguredRuntimeForAnInstanceItFound) {
  shell::test::TempDir dir;
  const std::string folder = "fabric-loader-0.14.21-1.20.1";
  // This test writes the id nowhere on disk itself: it comes with the files copied below.
  const std::string id = "6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b";
  const fs::path games = dir.path() / "games";
  for (const std::string& file : {folder + ".json", std::string("olvexcfg.json")}) {
    write(games / "versions" / folder / file, test::read_data_file("instance/gamedir/versions/" + folder + "/" + file));
  }
  write(games / "versions" / folder / (folder + ".jar"), "");
  const fs::path java = dir.path() / "jdk-17" / "bin" / "java";
  write(java, "");
  write(dir.path() / "jdk-17" / "release", "JAVA_VERSION=\"17.0.8\"\nIMPLEMENTOR=\"Test\"\n");
  const fs::path data = dir.path() / "data";
  // Written before the launcher starts, so the start-up refresh already sees the game directory.
  // Automatic choice is off and execPath names the runtime to answer.
  write(data / "Olvex" / "olvex.conf.json",
        R"({"localGameDirectories":[{"name":"games","dir":")" + games.string() + R"("}],"extraJavaPaths":[")" +
            java.string() + R"("],"globalGameConfig":{"gameJava":{"auto":false,"execPath":")" + java.string() +
            R"("}}})");

  test::HostDriver::Options options;
  options.background_tasks = true;
  // Points the launcher at the prepared data folder, where the file above lies under Olvex.
  options.env = {{"XDG_DATA_HOME", data.string()}};
  test::HostDriver host(options);
  const json::Value args = json::Value::object({{"instanceId", id}});
  test::HostDriver::Answer answer = host.call("select_suitable_jre", args);
  // Until the start-up refresh has filled the instance map, the id is unknown.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Only the unknown id is worth another try. A different error ends the loop at once and is
  // reported by the check below, and after 20 seconds the last answer stands.
  while (!answer.ok && answer.value == json::Value("INSTANCE_NOT_FOUND_BY_ID") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer = host.call("select_suitable_jre", args);
  }
  ASSERT_TRUE(answer.ok) << json::to_compact_string(answer.value) << host.err_text();
  // Compares the whole answer as text, so the order of the members counts too. The name says JRE
  // although the folder is called jdk-17, so it is not taken from the folder.
  EXPECT_EQ(json::to_compact_string(answer.value),
            R"({"name":"JRE 17.0.8","execPath":")" + java.string() +
                R"(","vendor":"Test","majorVersion":17,"isLts":true,"isUserAdded":true})");
  // Closing the input is the signal to end, and the launcher must leave with code 0.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::launch::java
