// A real browser against the real bridge: Debian's headless Chromium opens a test page through
// a one-time page address, calls a command through the application's entry, receives the event
// that command emits and reports both back with a second command.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge/../shell_test_app.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";

// Chromium in its own process group, so that it and every helper process it starts end
// together.
class Browser {
 public:
  Browser(const std::string& url, const fs::path& profile, const fs::path& log) {
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.string(),
                                     url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Chromium leaves its single-instance folder in the temporary folder after it ends: that
    // folder is the profile's neighbour, removed with the test's own.
    const fs::path temporary = profile.parent_path() / "browser-tmp";
    fs::create_directories(temporary);
    std::vector<std::string> environment = {"TMPDIR=" + temporary.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).substr(0, 7) != "TMPDIR=") environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(null_fd, 0);
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (log_fd >= 0) ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Helpers that outlived the browser's main process.
    ::kill(-pid_, SIGKILL);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

 private:
  pid_t pid_ = -1;
};

struct Report {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<json::Value> payload;
  std::vector<std::string> calls;
};

// Runs the application's loop, serves `options` through the real bridge and opens the page of
// window `label` in Chromium until the page reports (90 s at most). The report's payload, or
// none with what Chromium logged in `log_text`.
std::optional<json::Value> page_report(shell::test::TestShell& shell, App& app, BridgeOptions options,
                                       std::string_view label, Report& report, std::string& log_text) {
  AppHandle handle = app.handle();
  std::thread loop([&] { app.run({}); });
  std::optional<json::Value> got;
  auto bridge = Bridge::start(*shell.runtime, host_for(handle), std::move(options));
  EXPECT_TRUE(bridge) << (bridge ? "" : bridge.error());
  if (bridge) {
    auto url = (*bridge)->page_url(label);
    EXPECT_TRUE(url) << (url ? "" : url.error());
    const fs::path log = shell.home.path() / "chromium.log";
    if (url) {
      Browser browser(*url, shell.home.path() / "profile", log);
      std::unique_lock lock(report.mutex);
      report.arrived.wait_for(lock, std::chrono::seconds(90), [&] { return report.payload.has_value(); });
      got = report.payload;
    }
    (*bridge)->stop();
    log_text = utils::read_file(log).value_or("");
  }
  handle.request_exit();
  loop.join();
  return got;
}

TEST(ChromiumEndToEndTest, APageCallsACommandAndReceivesItsEvent) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "Chromium is not installed (" << kChromium << ")";

  auto report = std::make_shared<Report>();
  Builder builder;
  builder.invoke_handler([report](AppHandle& app, Invocation& call, Responder& responder) {
    {
      std::lock_guard lock(report->mutex);
      report->calls.push_back(call.command + " from " + call.window_label);
    }
    if (call.command == "e2e_ping") {
      const json::Value* n = call.payload.find("n");
      const std::uint64_t next = n != nullptr && n->is_u64() ? n->as_u64() + 1 : 0;
      Responder(std::move(responder)).resolve(json::Value::object({{"pong", next}}));
      app.emit_to(call.window_label, "e2e-event", json::Value::object({{"from", "native"}}));
      return true;
    }
    if (call.command == "e2e_report") {
      Responder(std::move(responder)).resolve(nullptr);
      std::lock_guard lock(report->mutex);
      report->payload = call.payload;
      report->arrived.notify_all();
      return true;
    }
    return false;
  });
  shell::test::TestShell shell;
  App app = shell.build(builder);
  BridgeOptions options;
  options.pages.add_plain("/", "text/html; charset=utf-8", olvex::test::read_data_file("shell/bridge/e2e.html"));
  options.pages.add_plain("/e2e.js", "text/javascript; charset=utf-8", olvex::test::read_data_file("shell/bridge/e2e.js"));
  std::string log_text;
  const std::optional<json::Value> got = page_report(shell, app, std::move(options), "main", *report, log_text);
  ASSERT_TRUE(got) << "the page reported nothing; Chromium said:\n" << log_text;
  EXPECT_EQ(json::to_compact_string(*got),
            R"({"answer":{"pong":42},"payload":{"from":"native"},"label":"main"})");
  std::lock_guard lock(report->mutex);
  EXPECT_EQ(report->calls, (std::vector<std::string>{"e2e_ping from main", "e2e_report from main"}));
}

// The tray pop-up's page, through the real bridge, meets the access table with its window's
// label: a window command is admitted (and reaches the handler, which serves no shell command),
// a file read is refused with the shell's text and reaches nothing.
TEST(ChromiumEndToEndTest, TheTrayPopupPageIsAdmittedAndRefusedByItsWindow) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "Chromium is not installed (" << kChromium << ")";

  auto report = std::make_shared<Report>();
  Builder builder;
  builder.invoke_handler([report](AppHandle&, Invocation& call, Responder& responder) {
    std::lock_guard lock(report->mutex);
    report->calls.push_back(call.command + " from " + call.window_label);
    if (call.command != "e2e_report") return false;
    Responder(std::move(responder)).resolve(nullptr);
    report->payload = call.payload;
    report->arrived.notify_all();
    return true;
  });
  shell::test::TestShell shell;
  App app = shell.build(builder);
  BridgeOptions options;
  options.pages.add_plain("/tray-popup", "text/html; charset=utf-8",
                          olvex::test::read_data_file("shell/bridge/e2e_tray.html"));
  options.pages.add_plain("/e2e_tray.js", "text/javascript; charset=utf-8",
                          olvex::test::read_data_file("shell/bridge/e2e_tray.js"));
  std::string log_text;
  const std::optional<json::Value> got = page_report(shell, app, std::move(options), "tray_popup", *report, log_text);
  ASSERT_TRUE(got) << "the page reported nothing; Chromium said:\n" << log_text;
  EXPECT_EQ(json::to_compact_string(*got),
            R"({"close":{"err":"Command plugin:window|close not found"},)"
            R"("read":{"err":"Command plugin:fs|read_file not allowed by ACL"},"label":"tray_popup"})");
  std::lock_guard lock(report->mutex);
  EXPECT_EQ(report->calls,
            (std::vector<std::string>{"plugin:window|close from tray_popup", "e2e_report from tray_popup"}));
}

}  // namespace
}  // namespace olvex::shell::bridge
