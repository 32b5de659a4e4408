// One launcher owns the user's data folder at a time: what `olvex invoke`, `olvex host` and
// `olvex` do when another launcher of the same user already runs. Each runs the real program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "shell/bridge/data_folder_lock.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

namespace fs = std::filesystem;
using olvex::test::HostDriver;
using olvex::test::run_launcher;

// Built from the same environment the launched program gets, so the tests look into the folder
// that program uses. `at` throws if the test home sets no XDG_DATA_HOME, rather than falling back
// to the real user's folder.
fs::path data_folder(const olvex::test::TempHome& home) {
  return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex";
}

// The config must hold appearance, theme and colorMode, nested in that order: each pointer from
// `find` is followed without a check.
std::string color_mode(const json::Value& config) {
  return config.find("appearance")->find("theme")->find("colorMode")->as_string();
}

// Reads the saved file instead of asking a launcher, so it shows what was really written. EXPECT
// is used because gtest's ASSERT macros need a function that returns void; text that doesn't parse
// is recorded as a failure and yields an empty string.
std::string color_mode_on_disk(const olvex::test::TempHome& home) {
  auto text = utils::read_file(data_folder(home) / "olvex.conf.json");
  EXPECT_TRUE(text);
  auto parsed = json::parse(text.value_or("{}"));
  EXPECT_TRUE(parsed);
  return parsed ? color_mode(*parsed) : std::string();
}

// The owners that run a bridge: the headless host, and the desktop launcher.
std::vector<std::pair<std::string, HostDriver::Options>> owners() {
  HostDriver::Options host;
  HostDriver::Options desktop;
  // An empty argument list means plain `olvex`, the desktop launcher; the host entry keeps the
  // driver's defaults.
  desktop.command_line = std::vector<std::string>{};
  return {{"host", host}, {"desktop", desktop}};
}

// Waits until the owner is up and has published its bridge.
void wait_until_ready(HostDriver& owner, bool desktop) {
  // The two owners show readiness differently: the desktop launcher prints its page line, while
  // the host has to answer a command. A failed ASSERT ends only this helper, not the test that
  // called it.
  if (desktop) {
    ASSERT_TRUE(owner.wait_line("Main window, to open once in a browser: ")) << owner.err_text();
  } else {
    ASSERT_TRUE(owner.call("extract_filename", json::Value::object({{"pathStr", "a"}, {"withExt", true}})).ok);
  }
}

TEST(DataFolderOwnerTest, InvokeBesideARunningLauncherIsCarriedOutByIt) {
  for (auto& [name, options] : owners()) {
    HostDriver owner(options);
    wait_until_ready(owner, name == "desktop");
    const std::string before = color_mode_on_disk(owner.home());
    // If the mode were dark from the start, the later checks would pass even when the update never
    // happened.
    ASSERT_NE(before, "dark") << name;

    struct Case {
      std::vector<std::string> args;
      int exit_code;
      std::string out;
    };
    // The order matters little, but all four run against the same owner, and the first one makes
    // the change checked below. Its `value` is itself JSON text inside a string: `"\"dark\""`
    // decodes to `"dark"` with its quotes. Failures are also expected on standard output, as a
    // JSON string with exit code 1.
    const std::vector<Case> cases = {
        {{"invoke", "update_launcher_config", R"({"keyPath":"appearance.theme.colorMode","value":"\"dark\""})"}, 0,
         "null\n"},
        {{"invoke", "extract_filename", R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"}, 0, "\"pack\"\n"},
        {{"invoke", "no_such_command"}, 1, "\"Command no_such_command not found\"\n"},
        {{"invoke", "extract_filename", R"({"pathStr":"a"})"},
         1,
         "\"invalid args `withExt` for command `extract_filename`: command extract_filename missing required key "
         "withExt\"\n"},
    };
    for (const Case& c : cases) {
      // Sharing the owner's home is what makes the two meet at one data folder.
      auto result = run_launcher(c.args, owner.home());
      EXPECT_EQ(result.exit_code, c.exit_code) << name << " " << c.args[1] << ": " << result.err;
      EXPECT_EQ(result.out, c.out) << name << " " << c.args[1];
    }

    // The owner made the change: it holds it, and its own save at exit keeps it.
    if (name == "host") {
      auto config = owner.call("retrieve_launcher_config");
      ASSERT_TRUE(config.ok);
      EXPECT_EQ(color_mode(config.value), "dark");
      owner.close_input();
    } else {
      owner.send_signal(SIGTERM);
    }
    // The file is read only after the owner has exited. Had the invoke written the file by itself,
    // the owner's save at exit could put the old mode back, and the next check would catch that.
    EXPECT_EQ(owner.wait_exit(), 0) << name << ": " << owner.err_text();
    EXPECT_EQ(color_mode_on_disk(owner.home()), "dark") << name;

    // Once the owner has ended, the next invoke runs on its own.
    auto alone = run_launcher({"invoke", "retrieve_launcher_config"}, owner.home());
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    auto parsed = json::parse(alone.out);
    ASSERT_TRUE(parsed) << alone.out;
    EXPECT_EQ(color_mode(*parsed), "dark");
  }
}

TEST(DataFolderOwnerTest, AHostBesideARunningLauncherRefusesAndChangesNothing) {
  for (auto& [name, options] : owners()) {
    HostDriver owner(options);
    wait_until_ready(owner, name == "desktop");
    const fs::path config = data_folder(owner.home()) / "olvex.conf.json";
    const auto config_before = utils::read_file(config);
    ASSERT_TRUE(config_before);
    // The time is kept beside the content because a rewrite with identical bytes would change only
    // the time.
    const auto written_before = fs::last_write_time(config);

    auto second = run_launcher({"host", "--no-background"}, owner.home());
    EXPECT_EQ(second.exit_code, 1) << name << ": " << second.err;
    EXPECT_EQ(second.out, "") << name;
    // The match stops at "(pid " since the number differs on each run.
    EXPECT_NE(second.err.find("olvex host: the data folder " + data_folder(owner.home()).string() +
                              " is in use by another Olvex process (pid "),
              std::string::npos)
        << name << ": " << second.err;
    if (name == "host") {
      // Nor does a desktop launcher start beside the host, which takes no launches.
      auto desktop = run_launcher({}, owner.home(), {}, std::chrono::seconds(20));
      EXPECT_EQ(desktop.exit_code, 1) << desktop.err;
      EXPECT_NE(desktop.err.find("is in use by another Olvex process (pid "), std::string::npos) << desktop.err;
      EXPECT_NE(desktop.err.find("`olvex host`), which takes no launches"), std::string::npos) << desktop.err;
      // (The desktop launcher's own background work may save meanwhile; the host's does not run.)
      EXPECT_EQ(utils::read_file(config).value_or(""), *config_before);
      EXPECT_EQ(fs::last_write_time(config), written_before);
    }
    // The refused launchers must not have disturbed the owner, which is then ended in its own way:
    // end of input for the host, SIGTERM for the desktop.
    EXPECT_TRUE(owner.running()) << name;

    if (name == "host") {
      owner.close_input();
    } else {
      owner.send_signal(SIGTERM);
    }
    EXPECT_EQ(owner.wait_exit(), 0) << name << ": " << owner.err_text();
  }
}

TEST(DataFolderLockTest, OneHolderAtATimeAndItsRecordNamesIt) {
  olvex::test::TempDir dir;
  // The test doesn't create this folder, so taking the lock has to work when it is missing.
  const fs::path folder = dir / "data" / "Olvex";
  auto first = DataFolderLock::try_take(folder, FrontDoor::Host);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<DataFolderLock::Taken>(*first));

  // Locks of one file opened twice exclude each other even within one process.
  auto second = DataFolderLock::try_take(folder, FrontDoor::Invoke);
  ASSERT_TRUE(second) << second.error();
  // A folder in use is not an error: the call succeeds and yields the owner's record in place of
  // the lock.
  ASSERT_TRUE(std::holds_alternative<FolderOwner>(*second));
  const FolderOwner& owner = std::get<FolderOwner>(*second);
  EXPECT_EQ(owner.pid, static_cast<long>(::getpid()));
  // Still Host, not Invoke: the failed attempt left the holder's record as it was.
  EXPECT_EQ(owner.door, FrontDoor::Host);
  EXPECT_EQ(describe_owner(owner), "pid " + std::to_string(::getpid()) + ", `olvex host`");

  // Releases the lock while `first` is still in scope, so the third attempt can take the folder
  // within the same process.
  std::get<DataFolderLock::Taken>(*first).reset();
  auto third = DataFolderLock::try_take(folder, FrontDoor::Desktop);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(std::holds_alternative<DataFolderLock::Taken>(*third));

  struct Case {
    std::string record;
    std::optional<long> pid;
    std::optional<FrontDoor> door;
    std::string described;
  };
  // Each field is judged separately: a record with only a pid keeps it and leaves the door empty.
  // A negative pid and an unknown door are both dropped, and without either the description falls
  // back to "another process".
  const std::vector<Case> cases = {
      {R"({"pid":42,"door":"desktop"})", 42, FrontDoor::Desktop, "pid 42, `olvex`"},
      {R"({"pid":42,"door":"invoke"})", 42, FrontDoor::Invoke, "pid 42, `olvex invoke`"},
      {R"({"pid":42})", 42, std::nullopt, "pid 42"},
      {"", std::nullopt, std::nullopt, "another process"},  // still being written
      {R"({"pid":-1,"door":"gui"})", std::nullopt, std::nullopt, "another process"},
  };
  for (const Case& c : cases) {
    const FolderOwner parsed = parse_owner_record(c.record);
    EXPECT_EQ(parsed.pid, c.pid) << c.record;
    EXPECT_EQ(parsed.door, c.door) << c.record;
    EXPECT_EQ(describe_owner(parsed), c.described) << c.record;
  }
}

}  // namespace
}  // namespace olvex::shell::bridge
