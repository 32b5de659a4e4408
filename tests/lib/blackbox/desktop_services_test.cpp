// The launcher on a desktop: its deep-link scheme registered the XDG way and opened by
// xdg-open, the reveal asked of the file manager, the initialization error sent as a
// notification; each on the test's own session bus with the fake desktop services, and the
// same runs without a bus falling back as a headless machine does.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/child_run.hpp"
#include "support/host_driver.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;

// Check what the launcher leaves with, and asks of, the desktop around it. The scheme tests read
// the desktop entry and mimeapps.list in a temporary home and use the real xdg tools; the reveal
// and notification tests start fake services on a private bus and read back the calls those
// recorded. The bus and its services must be up before the launcher starts, since it learns of the
// bus through its environment.
fs::path env_dir(const test::TempHome& home, const std::string& name) { return home.environment().at(name); }

// The map is taken by value, so the caller's copy stays as it was; where both maps hold a name,
// the value from more wins.
std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [name, value] : more) env[name] = value;
  return env;
}

// The text is good for comparing for equality alone, as the nanoseconds are not padded. A file
// that is absent gives "missing", so its appearing later shows as a change as well.
std::string modified(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

TEST(DesktopServicesTest, AnOlvexLinkOpenedWithXdgOpenReachesTheRunningHostAsItsDeepLinkEvent) {
  HostDriver host;
  // Answered once set-up, which registers the scheme, is done.
  ASSERT_TRUE(host.call("extract_filename", json::Value::object({{"pathStr", "a/b"}, {"withExt", true}})).ok);
  const auto env = host.home().environment();
  const fs::path entry = env_dir(host.home(), "XDG_DATA_HOME") / "applications" / "Olvex.desktop";
  const fs::path list = env_dir(host.home(), "XDG_CONFIG_HOME") / "mimeapps.list";

  // An empty XDG_CURRENT_DESKTOP overrides any value in the environment, so the answer does not
  // hang on the desktop the tests happen to run under.
  auto query = test::run_child({"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/olvex"},
                               with(env, {{"XDG_CURRENT_DESKTOP", ""}}));
  EXPECT_EQ(query.output, "Olvex.desktop\n");

  // xdg-open reads the entry only where it sees a display; no browser may stand in.
  auto opened = test::run_child({"/usr/bin/xdg-open", "olvex://launch?id=My%20Pack"},
                                with(env, {{"XDG_CURRENT_DESKTOP", ""}, {"WAYLAND_DISPLAY", "olvex-test-none"},
                                           {"BROWSER", "/bin/false"}}));
  EXPECT_EQ(opened.exit_code, 0) << opened.output;
  auto event = host.wait_event("deep-link://new-url");
  ASSERT_TRUE(event) << host.err_text() << opened.output;
  // The payload is a list holding the link as it was typed: %20 is still %20 and has not become a
  // blank.
  EXPECT_EQ(json::to_compact_string(*event->find("payload")), R"(["olvex://launch?id=My%20Pack"])");

  // Beside the host a launch without a link is still refused.
  auto plain = test::run_launcher({}, host.home());
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_NE(plain.err.find("which takes no launches"), std::string::npos) << plain.err;

  // A second start writes nothing.
  const std::string entry_bytes = utils::read_file(entry).value_or("");
  const std::string list_bytes = utils::read_file(list).value_or("");
  // Equal bytes would not reveal a file rewritten with the same content, so the modification times
  // are kept too.
  const std::string entry_time = modified(entry);
  const std::string list_time = modified(list);
  host.close_input();
  // The host has to be gone before the next start, which must run its own set-up in the same home.
  ASSERT_EQ(host.wait_exit(), 0);
  auto again = test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"x","withExt":true})"}, host.home());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(utils::read_file(entry).value_or(""), entry_bytes);
  EXPECT_EQ(utils::read_file(list).value_or(""), list_bytes);
  EXPECT_EQ(modified(entry), entry_time);
  EXPECT_EQ(modified(list), list_time);
}

// The list names another program before the launcher's first start in this home. It must stay byte
// for byte the same, while the launcher's own desktop entry is still written: being installed and
// being the default are separate things.
TEST(DesktopServicesTest, TheSchemeAnotherProgramHoldsIsLeftToIt) {
  test::TempHome home;
  const fs::path list = env_dir(home, "XDG_CONFIG_HOME") / "mimeapps.list";
  fs::create_directories(list.parent_path());
  const std::string theirs = "[Default Applications]\nx-scheme-handler/olvex=other.desktop;\n";
  { std::ofstream(list) << theirs; }
  auto run = test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"x","withExt":true})"}, home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(utils::read_file(list).value_or(""), theirs);
  EXPECT_TRUE(fs::exists(env_dir(home, "XDG_DATA_HOME") / "applications" / "Olvex.desktop"));
}

TEST(DesktopServicesTest, TheRevealThroughTheHostAsksTheFileManagerToSelectTheFile) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  ASSERT_TRUE(bus.start_services({"--file-manager"})) << bus.error();
  HostDriver::Options options;
  options.env = bus.environment();
  HostDriver host(options);
  auto revealed = host.call("reveal_launcher_config");
  EXPECT_TRUE(revealed.ok) << json::to_compact_string(revealed.value);
  // The call is made in another process, so it is waited for; the size check then rules out a
  // second call recorded by that time.
  const auto calls = bus.wait_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].find("method")->as_string(), "ShowItems");
  const std::string config = (env_dir(host.home(), "XDG_DATA_HOME") / "Olvex" / "olvex.conf.json").string();
  EXPECT_EQ(json::to_compact_string(*calls[0].find("uris")), "[\"file://" + config + "\"]");
}

TEST(DesktopServicesTest, TheInitializationErrorIsAlsoANotificationWhereASessionBusAnswers) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  ASSERT_TRUE(bus.start_services({"--notifications"})) << bus.error();
  // The run with the bus comes first and its call is checked within its own turn. The second run
  // gets no bus address, so it has no notification to look for and ends its turn after the
  // fallback message on standard error.
  for (const bool with_bus : {true, false}) {
    SCOPED_TRACE(with_bus ? "with the bus" : "without a bus");
    test::TempHome home;
    // Nothing can be saved under a data folder whose parent is a file: set-up fails.
    const fs::path data_home = env_dir(home, "XDG_DATA_HOME");
    // The folder has to go first, because a file cannot be created under a name that a folder
    // holds.
    fs::remove_all(data_home);
    { std::ofstream(data_home) << "not a folder"; }
    auto result = test::run_launcher({}, home, with_bus ? bus.environment() : std::map<std::string, std::string>{});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // Standard error keeps the box either way.
    const std::size_t at = result.err.find("Initialization error\nCannot initialize OLVEX due to an error:\n");
    ASSERT_NE(at, std::string::npos) << result.err;
    if (!with_bus) {
      EXPECT_NE(result.err.find("reached no notification server"), std::string::npos) << result.err;
      continue;
    }
    const auto calls = bus.wait_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].find("method")->as_string(), "Notify");
    EXPECT_EQ(calls[0].find("app_name")->as_string(), "Olvex");
    // Just the end of the icon's path is compared; the folder in front of it is left open.
    EXPECT_TRUE(calls[0].find("app_icon")->as_string().ends_with("/assets/icons/icon.png"))
        << calls[0].find("app_icon")->as_string();
    EXPECT_EQ(calls[0].find("summary")->as_string(), "Initialization error");
    const std::string body = calls[0].find("body")->as_string();
    EXPECT_TRUE(body.starts_with("Cannot initialize OLVEX due to an error:\n")) << body;
    // The whole body, including the reason after its first line, must appear in one piece on
    // standard error.
    EXPECT_NE(result.err.find(body), std::string::npos) << "the same text as the box on standard error";
  }
}

}  // namespace
}  // namespace olvex::lib
