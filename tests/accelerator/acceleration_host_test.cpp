// The acceleration through the launcher's front door: `olvex host` in a temporary home, its
// requests routed to loopback fakes (the community's status document over TLS, the community's
// relay as an authenticating CONNECT proxy, a fake GitHub behind it), and the desktop's proxy
// setting the real GSettings one: the installed schema, the keyfile backend in the home's
// XDG_CONFIG_HOME, read back with the `gsettings` tool on the same backend.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "accelerator/acceleration_service.hpp"
#include "accelerator/proxy_request.hpp"
#include "accelerator/system_proxy.hpp"
#include "platform/user_registry.hpp"
#include "raw_socket.hpp"
#include "support/another_user.hpp"
#include "support/digest.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_proxy.hpp"
#include "support/http/test_server.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::accelerator {
namespace {

namespace http = olvex::test::http;
using olvex::test::HostDriver;

constexpr const char* kCommunityHost = "community.kelm.example";

class AccelerationHostTest : public ::testing::Test {
 protected:
  AccelerationHostTest() {
    relay_.require_authorization(proxy_authorization(built_github_proxy_key()));
    github_.route("*", http::json_reply(R"({"fake":"github"})"));
    community_.route(std::string(kGithubStatusPath),
                     http::json_reply(R"({"proxy_enabled":true,"browser_proxy":{"host":"127.0.0.1","port":)" +
                                      std::to_string(relay_.port()) + R"(,"configured":true}})"));
  }

  std::map<std::string, std::string> env() const {
    std::string route = kCommunityHost;
    route += ":443:127.0.0.1:";
    route += std::to_string(community_.port());
    return {{"OLVEX_CONNECT_TO", route}, {"OLVEX_CA_FILE", ca_file_.string()}, {"GSETTINGS_BACKEND", "keyfile"}};
  }
  HostDriver::Options options() const {
    HostDriver::Options options;
    options.env = env();
    return options;
  }
  static std::filesystem::path record(const HostDriver& host) {
    return host.home().root() / "home/.local/share/Olvex" / kProxyRecordName;
  }
  // The `gsettings` tool on the launcher's backend (the keyfile in the home's config folder,
  // unless a test chose another) and the home's folders.
  std::string gsettings(const HostDriver& host, const std::string& args) const {
    const std::string home = host.home().root().string();
    std::string out = olvex::test::command_output("env " + backend_env_ + " XDG_CONFIG_HOME='" + home +
                                                  "/home/.config' XDG_RUNTIME_DIR='" + home + "/run' gsettings " + args);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::map<std::string, std::string> proxy(const HostDriver& host) const {
    return {{"mode", gsettings(host, "get org.gnome.system.proxy mode")},
            {"ignore-hosts", gsettings(host, "get org.gnome.system.proxy ignore-hosts")},
            {"http", gsettings(host, "get org.gnome.system.proxy.http host") + ":" +
                         gsettings(host, "get org.gnome.system.proxy.http port")},
            {"https", gsettings(host, "get org.gnome.system.proxy.https host") + ":" +
                          gsettings(host, "get org.gnome.system.proxy.https port")}};
  }
  static std::map<std::string, std::string> launcher_proxy() {
    return {{"mode", "'manual'"},
            {"ignore-hosts", "['localhost', '127.0.0.0/8', '::1']"},
            {"http", "'127.0.0.1':17880"},
            {"https", "'127.0.0.1':17880"}};
  }
  // The user's own proxy, set with the tool before the launcher starts.
  void set_user_proxy(const HostDriver& host) const {
    gsettings(host, "set org.gnome.system.proxy mode auto");
    gsettings(host, "set org.gnome.system.proxy ignore-hosts \"['*.corp']\"");
    gsettings(host, "set org.gnome.system.proxy.http host corp.example");
    gsettings(host, "set org.gnome.system.proxy.http port 3128");
    gsettings(host, "set org.gnome.system.proxy.https host corp.example");
    gsettings(host, "set org.gnome.system.proxy.https port 3129");
  }
  static std::map<std::string, std::string> user_proxy() {
    return {{"mode", "'auto'"},
            {"ignore-hosts", "['*.corp']"},
            {"http", "'corp.example':3128"},
            {"https", "'corp.example':3129"}};
  }
  static json::Value enabled(bool on) { return json::Value::object({{"githubEnabled", on}}); }

  std::string backend_env_ = "GSETTINGS_BACKEND=keyfile";
  olvex::test::TempDir bin_{"olvex-bin"};
  http::TestCertificateAuthority ca_;
  std::filesystem::path ca_file_ = ca_.write_certificate(bin_ / "ca.pem");
  http::TestServer community_{{"127.0.0.1", 0, &ca_, {kCommunityHost}}};
  http::TestServer github_{{"127.0.0.1", 0, &ca_, {"github.com", "api.github.com"}}};
  http::TestProxy relay_{http::TestProxy::Kind::Http,
                         {{"github.com", "127.0.0.1:" + std::to_string(github_.port())},
                          {"api.github.com", "127.0.0.1:" + std::to_string(github_.port())}}};
};

TEST_F(AccelerationHostTest, FourCommandsAndABrowserThroughTheProxy) {
  HostDriver host(options());
  set_user_proxy(host);
  auto status = host.call("retrieve_resource_acceleration_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(json::to_compact_string(status.value),
            R"({"running":false,"loading":false,"githubEnabled":false,"hostsTotal":0,"hostsCompleted":0,"startedAt":null})");

  auto started = host.call("start_resource_acceleration", enabled(true));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
  EXPECT_EQ(started.value.find("running")->as_bool(), true);
  EXPECT_EQ(proxy(host), launcher_proxy());
  EXPECT_TRUE(std::filesystem::exists(record(host)));

  // A browser that follows the desktop's setting reaches GitHub through the relay.
  const std::string command = "curl -sS --max-time 20 -x http://127.0.0.1:17880 --cacert " + ca_file_.string() +
                              " https://github.com/ > " + (bin_ / "curl.out").string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << utils::read_file(bin_ / "curl.out").value_or("");
  EXPECT_EQ(utils::read_file(bin_ / "curl.out").value_or(""), R"({"fake":"github"})");
  EXPECT_EQ(relay_.targets().back(), "github.com:443");

  auto rows = host.call("test_resource_acceleration_latency", enabled(false));
  ASSERT_TRUE(rows.ok);
  EXPECT_EQ(json::to_compact_string(rows.value), "[]");

  auto stopped = host.call("stop_resource_acceleration");
  ASSERT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.value.find("running")->as_bool(), false);
  EXPECT_EQ(proxy(host), user_proxy());
  EXPECT_FALSE(std::filesystem::exists(record(host)));
  // The stand-in is no longer part of acceleration.
  EXPECT_EQ(utils::read_file(host.home().root() / "home/.config/Olvex/user-registry.txt")
                .value_or("")
                .find("Internet Settings"),
            std::string::npos);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(AccelerationHostTest, StartRefusalsLeaveTheDesktopAndRecordUntouched) {
  HostDriver host(options());
  set_user_proxy(host);
  auto expect_user_proxy = [&] {
    EXPECT_EQ(proxy(host), user_proxy());
    EXPECT_FALSE(std::filesystem::exists(record(host)));
  };
  auto unchosen = host.call("start_resource_acceleration", enabled(false));
  EXPECT_FALSE(unchosen.ok);
  EXPECT_EQ(unchosen.value.as_string(), "请选择 GitHub 加速项目");
  expect_user_proxy();

  relay_.answer_connect_with(407);
  auto refused = host.call("start_resource_acceleration", enabled(true));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.as_string(),
            "启动本地浏览器代理失败: GitHub 代理认证失败，请确认启动器构建密钥与 vKelm 管理面板的代理密钥一致");
  expect_user_proxy();

  community_.route(std::string(kGithubStatusPath), http::status_reply(500));
  auto unread = host.call("start_resource_acceleration", enabled(true));
  EXPECT_FALSE(unread.ok);
  expect_user_proxy();
  EXPECT_FALSE(host.call("retrieve_resource_acceleration_status").value.find("running")->as_bool());
  // The key never reaches the launcher's output.
  EXPECT_EQ(host.err_text().find(std::string(built_github_proxy_key())), std::string::npos);
}

TEST_F(AccelerationHostTest, TheExitRestoresTheSystemProxy) {
  HostDriver host(options());
  set_user_proxy(host);
  ASSERT_TRUE(host.call("start_resource_acceleration", enabled(true)).ok);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_EQ(proxy(host), user_proxy());
  EXPECT_FALSE(std::filesystem::exists(record(host)));
}

TEST_F(AccelerationHostTest, AnotherProgramsChangeIsLeftAlone) {
  HostDriver host(options());
  set_user_proxy(host);
  ASSERT_TRUE(host.call("start_resource_acceleration", enabled(true)).ok);
  gsettings(host, "set org.gnome.system.proxy mode none");
  auto stopped = host.call("stop_resource_acceleration");
  ASSERT_TRUE(stopped.ok) << json::to_compact_string(stopped.value);
  std::map<std::string, std::string> theirs = launcher_proxy();
  theirs["mode"] = "'none'";
  EXPECT_EQ(proxy(host), theirs);
  EXPECT_FALSE(std::filesystem::exists(record(host)));
}

TEST_F(AccelerationHostTest, AKilledRunIsRecoveredAtTheNextStart) {
  HostDriver host(options());
  set_user_proxy(host);
  ASSERT_TRUE(host.call("start_resource_acceleration", enabled(true)).ok);
  host.send_signal(SIGKILL);
  ASSERT_TRUE(host.wait_exit());
  EXPECT_EQ(proxy(host), launcher_proxy());
  ASSERT_TRUE(std::filesystem::exists(record(host)));

  auto next = olvex::test::run_launcher({"invoke", "retrieve_resource_acceleration_status"}, host.home(), env());
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(proxy(host), user_proxy());
  EXPECT_FALSE(std::filesystem::exists(record(host)));
}

TEST_F(AccelerationHostTest, AnOlderBuildsRecordIsReadAndTheDesktopLeftAlone) {
  HostDriver host(options());
  set_user_proxy(host);
  host.close_input();
  ASSERT_EQ(host.wait_exit(), 0);
  std::filesystem::create_directories(record(host).parent_path());
  std::ofstream(record(host))
      << R"({"proxy_enable":0,"proxy_server":"corp.example:3128","proxy_override":"*.corp","owned_server":"127.0.0.1:17880"})";
  auto next = olvex::test::run_launcher({"invoke", "retrieve_resource_acceleration_status"}, host.home(), env());
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(host.home().launcher_logs().find("Failed to recover"), std::string::npos);
  EXPECT_EQ(proxy(host), user_proxy());
  EXPECT_FALSE(std::filesystem::exists(record(host)));
}

// GNOME's own backend: dconf, writing through its service on the session bus.
TEST_F(AccelerationHostTest, TheDconfBackendOnAPrivateSessionBus) {
  constexpr const char* kDconfService = "/usr/libexec/dconf-service";
  if (!std::filesystem::exists(kDconfService)) GTEST_SKIP() << kDconfService << " is not installed";
  olvex::test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  HostDriver::Options opts = options();
  opts.env["GSETTINGS_BACKEND"] = "dconf";
  opts.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  HostDriver host(opts);
  backend_env_ = "GSETTINGS_BACKEND=dconf DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "'";
  // The service runs on the home's folders, started before anything could have the bus start
  // one in the test's own environment.
  const std::string home = host.home().root().string();
  const std::string folders = " XDG_CONFIG_HOME='" + home + "/home/.config' XDG_RUNTIME_DIR='" + home +
                              "/run' HOME='" + home + "/home'";
  const std::string started = olvex::test::command_output("env DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "'" +
                                                          folders + " sh -c '" + kDconfService +
                                                          " >/dev/null 2>&1 & echo $!'");
  const pid_t service = static_cast<pid_t>(std::atol(started.c_str()));
  ASSERT_GT(service, 0) << started;
  const bool owned = olvex::test::eventually(
      [&] {
        return olvex::test::command_output("env DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                           "' dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                           "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                                           "string:ca.desrt.dconf")
                   .find("boolean true") != std::string::npos;
      },
      std::chrono::seconds(20));
  if (owned) {
    set_user_proxy(host);
    ASSERT_EQ(proxy(host), user_proxy());
    auto accelerated = host.call("start_resource_acceleration", enabled(true));
    EXPECT_TRUE(accelerated.ok) << json::to_compact_string(accelerated.value);
    EXPECT_EQ(proxy(host), launcher_proxy());
    EXPECT_TRUE(host.call("stop_resource_acceleration").ok);
    EXPECT_EQ(proxy(host), user_proxy());
  }
  ::kill(service, SIGTERM);
  ASSERT_TRUE(owned) << "the dconf service did not take its name";
}

TEST_F(AccelerationHostTest, ASessionWithoutTheSettingAcceleratesWithoutTheSwitch) {
  olvex::test::TempDir no_schemas{"olvex-no-schemas"};
  std::filesystem::create_directories(no_schemas.path());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* why;
  };
  const Case cases[] = {
      {"no schema", {{"XDG_DATA_DIRS", no_schemas.path().string()}}, "org.gnome.system.proxy is not installed"},
      {"no shared backend", {{"GSETTINGS_BACKEND", "memory"}}, "no settings backend shared with the desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostDriver::Options opts = options();
    for (const auto& [name, value] : c.env) opts.env[name] = value;
    HostDriver host(opts);
    set_user_proxy(host);
    for (int round = 0; round < 2; ++round) {
      auto started = host.call("start_resource_acceleration", enabled(true));
      ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
      EXPECT_TRUE(started.value.find("running")->as_bool());
      EXPECT_EQ(proxy(host), user_proxy());
      EXPECT_FALSE(std::filesystem::exists(record(host)));
      ASSERT_TRUE(host.call("stop_resource_acceleration").ok);
    }
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
    // Said once, however often acceleration starts.
    const std::string err = host.home().launcher_logs();
    const auto first = err.find(c.why);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(c.why, first + 1), std::string::npos) << err;
  }
}

TEST_F(AccelerationHostTest, AFloodOfSilentTunnelsLeavesSavesDownloadsAndTheStopWorking) {
  http::TestServer files{{"127.0.0.1", 0, &ca_, {"files.example.org"}}};
  const std::string body = http::pattern_bytes(200'000);
  files.route("/blob.bin", http::static_file(body));
  HostDriver::Options opts = options();
  opts.background_tasks = true;  // the task monitor runs the download
  opts.env["OLVEX_CONNECT_TO"] += ",files.example.org:443:127.0.0.1:" + std::to_string(files.port());
  HostDriver host(opts);
  // The common desktop limit: without a bound the flood below takes every descriptor.
  constexpr rlimit kDesktopLimit{1024, 1024};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &kDesktopLimit, nullptr), 0);
  ASSERT_TRUE(host.call("start_resource_acceleration", enabled(true)).ok);
  const std::size_t serving = olvex::test::open_descriptors(host.pid());

  olvex::test::RawUpstream silent = olvex::test::RawUpstream::silent();
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(silent.port()) + " HTTP/1.1\r\n\r\n";
  if (::geteuid() == 0) {
    EXPECT_EQ(olvex::test::closed_unanswered_as_another_user(kBrowserProxyPort, head, 300), 300u);
    EXPECT_EQ(silent.accepted(), 0u);
  }
  std::vector<std::unique_ptr<olvex::test::RawClient>> flood;
  for (int i = 0; i < 600; ++i) {
    flood.push_back(std::make_unique<olvex::test::RawClient>(kBrowserProxyPort));
    flood.back()->send(head);
    ASSERT_EQ(flood.back()->read_exactly(kTunnelReadyAnswer.size()), kTunnelReadyAnswer) << i;
  }
  // Two descriptors for each connection held, at most an eighth of the limit in all (a few more
  // while the ones giving way unwind).
  const std::size_t held = olvex::test::open_descriptors(host.pid()) - serving;
  EXPECT_LE(held, kDesktopLimit.rlim_cur / kProxyDescriptorShare + 8);

  auto saved = host.call("update_launcher_config",
                         json::Value::object({{"keyPath", "appearance.theme.colorMode"}, {"value", "\"dark\""}}));
  EXPECT_TRUE(saved.ok) << json::to_compact_string(saved.value);
  const auto dest = std::filesystem::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex/Download/blob.bin";
  auto args = json::parse(R"({"taskGroup":"t","withTimestamp":false,"params":[{"taskType":"download",)"
                          R"("src":"https://files.example.org/blob.bin","dest":")" +
                          dest.string() + R"(","sha1":")" + olvex::test::sha1_hex(body) + R"("}]})");
  ASSERT_TRUE(args);
  ASSERT_TRUE(host.call("schedule_progressive_task_group", *args).ok);
  std::string outcome;
  while (auto event = host.wait_event("task:group-update")) {
    outcome = event->find("payload")->find("event")->as_string();
    if (outcome == "Completed" || outcome == "Failed") break;
  }
  EXPECT_EQ(outcome, "Completed") << host.err_text();

  flood.clear();
  auto stopped = host.call("stop_resource_acceleration");
  EXPECT_TRUE(stopped.ok) << json::to_compact_string(stopped.value);
  EXPECT_FALSE(olvex::test::RawClient(kBrowserProxyPort).connected());
  // Every descriptor of the flood came back; what is left beyond the start is the download's
  // (a kept-alive connection of the shared client, say).
  EXPECT_TRUE(olvex::test::eventually([&] { return olvex::test::open_descriptors(host.pid()) <= serving + 4; },
                                      std::chrono::seconds(10)))
      << olvex::test::open_descriptors(host.pid()) << " against " << serving;
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::accelerator
