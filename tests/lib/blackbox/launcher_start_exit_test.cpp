// The launcher run as a child process in a temporary home: what its first start writes, how it
// ends, and how a failing set-up is reported.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;

fs::path env_dir(const test::TempHome& home, const std::string& name) { return home.environment().at(name); }
fs::path app_data(const test::TempHome& home) { return env_dir(home, "XDG_DATA_HOME") / "Olvex"; }
fs::path launcher_log_dir(const test::TempHome& home) {
  return env_dir(home, "XDG_STATE_HOME") / "Olvex" / "logs" / "launcher";
}

// The text of the one launcher log file of the run.
std::string launcher_log(const test::TempHome& home) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(launcher_log_dir(home), ec)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), 1u) << "launcher log files";
  if (files.empty()) return {};
  EXPECT_TRUE(files[0].filename().string().starts_with("launcher_log_")) << files[0];
  EXPECT_EQ(files[0].extension(), ".log");
  return utils::read_file(files[0]).value_or("");
}

// Positions of the lines in the log, in order; npos for a missing one.
void expect_in_order(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = log.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nlog:\n" << log;
    from = at + line.size();
  }
}

// Requests that would leave the machine go to a closed loopback port instead.
std::map<std::string, std::string> no_internet() {
  return {{"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
}

TEST(LauncherStartTest, FirstStartInAnEmptyHomeWritesTheConfigurationAndTheLog) {
  HostDriver::Options options;
  options.env = no_internet();
  HostDriver host(options);
  auto answer = host.call("extract_filename", json::Value::object({{"pathStr", "a/b.txt"}, {"withExt", true}}));
  EXPECT_TRUE(answer.ok);

  const fs::path config = app_data(host.home()) / "olvex.conf.json";
  auto text = utils::read_file(config);
  ASSERT_TRUE(text) << "no configuration at " << config;
  auto parsed = json::parse(*text);
  ASSERT_TRUE(parsed) << *text;
  const json::Value* basic = parsed->find("basicInfo");
  ASSERT_NE(basic, nullptr);
  // The Linux build names the system it runs on.
  EXPECT_EQ(basic->find("platform")->as_string(), "linux");
  // Written pretty and completely, and nothing half-written left beside it.
  EXPECT_NE(text->find("\n"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(app_data(host.home()))) {
    EXPECT_FALSE(entry.path().filename().string().find(".tmp") != std::string::npos) << entry.path();
  }

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  const std::string log = launcher_log(host.home());
  // Every set-up row has its body: none is named as skipped.
  EXPECT_EQ(log.find("skipped: not built yet"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(app_data(host.home()) / "olvex.account.json")) << "the first start writes the store";
  expect_in_order(log, {"Launcher exit requested with code None; restoring network state",
                        "Launcher exited normally."});
}

// The table of open files the kernel keeps for the launcher, as many entries as it holds now.
std::optional<long> open_file_table_size(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return std::nullopt;
}

TEST(LauncherStartTest, TheOpenFileTableIsGrownBeforeTheWorkBegins) {
  // Grown later, while the workers run, each doubling of the table stalls every thread that
  // opens a file or a socket; a launcher that has just answered its first call holds far fewer
  // than it will in a group of downloads.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const long wanted = limit.rlim_cur < 1024 ? static_cast<long>(limit.rlim_cur) : 1024;
  HostDriver::Options options;
  options.env = no_internet();
  HostDriver host(options);
  ASSERT_TRUE(host.call("retrieve_launcher_config").ok) << host.err_text();
  const auto size = open_file_table_size(host.pid());
  ASSERT_TRUE(size.has_value());
  EXPECT_GE(*size, wanted);
}

TEST(LauncherStartTest, AnExitRequestWithACodeEndsWithThatCode) {
  // `olvex invoke` asks for the exit with 0 after a success answer and 1 after an error.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"invoke", "extract_filename", R"({"pathStr":"a/b.txt","withExt":false})"}, 0, "with code Some(0);"},
      {{"invoke", "no_such_command"}, 1, "with code Some(1);"},
  };
  for (const Case& c : cases) {
    test::TempHome fresh;
    auto result = test::run_launcher(c.args, fresh, no_internet());
    EXPECT_EQ(result.exit_code, c.code) << c.args[1] << ": " << result.err;
    const std::string log = launcher_log(fresh);
    expect_in_order(log, {"Launcher exit requested " + c.line, "Launcher exited normally."});
    // One clean-up only: the clean-up's own exit request goes through.
    EXPECT_EQ(log.find("Launcher exit requested", log.find("Launcher exit requested") + 1), std::string::npos)
        << log;
  }
}

TEST(LauncherStartTest, ASecondRunReadsWhatTheFirstWrote) {
  test::TempHome home;
  ASSERT_EQ(test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"x","withExt":true})"}, home,
                               no_internet())
                .exit_code,
            0);
  const fs::path config = app_data(home) / "olvex.conf.json";
  auto first = utils::read_file(config);
  ASSERT_TRUE(first);
  auto second_run = test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"x","withExt":true})"}, home,
                                       no_internet());
  EXPECT_EQ(second_run.exit_code, 0) << second_run.err;
  // A readable file is not kept aside.
  for (const auto& entry : fs::directory_iterator(app_data(home))) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
}

TEST(LauncherStartTest, ASetUpFailureShowsTheInitializationErrorAndEndsWithOne) {
  test::TempHome home;
  // The configuration folder's parent is a regular file: nothing can be saved under it, even
  // for root.
  const fs::path data_home = env_dir(home, "XDG_DATA_HOME");
  fs::remove_all(data_home);
  { std::ofstream(data_home) << "not a folder"; }

  auto result = test::run_launcher({}, home, no_internet());
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("Initialization error\nCannot initialize OLVEX due to an error:\n"), std::string::npos)
      << result.err;
  // The box names the set-up's own failure on the next line.
  const std::size_t at = result.err.find("Cannot initialize OLVEX due to an error:\n");
  ASSERT_NE(at, std::string::npos);
  const std::string reason = result.err.substr(at + 41, result.err.find('\n', at + 41) - (at + 41));
  EXPECT_FALSE(reason.empty()) << result.err;
  EXPECT_NE(result.err.find("Failed to build the application: " + reason), std::string::npos) << result.err;
}

TEST(LauncherStartTest, OldLauncherLogsArePrunedWhenTheSettingAsksForIt) {
  // The state folder is ours, so the old files are there before the launcher starts.
  test::TempHome state;
  const fs::path logs = state.root() / "state" / "Olvex" / "logs" / "launcher";
  fs::create_directories(logs);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const fs::path old_file = logs / "launcher_log_1000.log";
  const fs::path recent_file = logs / ("launcher_log_" + std::to_string(now - 86'400) + ".log");
  const fs::path other_file = logs / "notes.txt";
  for (const fs::path& file : {old_file, recent_file, other_file}) std::ofstream(file) << "x\n";

  HostDriver::Options options;
  options.background_tasks = true;
  options.env = no_internet();
  options.env["XDG_STATE_HOME"] = (state.root() / "state").string();
  HostDriver host(options);
  // The default configuration asks for the pruning.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(old_file) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::exists(recent_file));
  EXPECT_TRUE(fs::exists(other_file));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::lib
