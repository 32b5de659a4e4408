// The tunnel started, used and stopped through `olvex host`, with the fake core installed in the
// real one's place, inside a network namespace of the test's own whose loopback carries a route
// towards WARP's addresses from a unique-local address. The echo service is a TLS fake in the
// same namespace, reached through the fake core's CONNECT relay.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "accelerator/ipv6/warp_device.hpp"
#include "platform/process_alive.hpp"
#include "support/child_run.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/ipv6_namespace.hpp"
#include "support/temp_dir.hpp"
#include "utils/sha256.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;
using json::Value;
using namespace std::chrono_literals;

// A file of /proc whose process ends while it is read fails the read (ESRCH), which the stream
// buffer throws past the stream: that process is gone, so it reads as empty.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// Keys made with `openssl ecparam -name prime256v1`.
WarpDevice stored_device() {
  return WarpDevice{
      "MHcCAQEEIGq47awOkJOFT7oHpyroHTFYJ3lJYvXLZk31VSyc2JyboAoGCCqGSM49AwEHoUQDQgAEn+gJ7M3kdGdmnNxQS/EU171hPcgpstfwpRCqLLNFF3enhWTU65TUmCm9gsjLxAb6Xcql3W2Z8+t9h7zYuAwdKw==",
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Aueo7eHlYfY0LnuMyj71Gq2Zt1toQdtktBITJKRvij0qaiBu15u2MErJIVDfN0YbB1b1VGus4656NLB3VZ4pQ==",
      "172.16.0.2", "2606:4700:110:8a36::2"};
}

// The processes running the core installed in `dir`.
std::vector<pid_t> core_pids(const fs::path& dir) {
  std::vector<pid_t> pids;
  const std::string core = core_executable_path(dir).string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = read(entry.path() / "cmdline");
    const std::string stat = read(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    const bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    if (!zombie && cmdline.starts_with(core + '\0')) pids.push_back(std::stoi(name));
  }
  return pids;
}

Value start_args(std::vector<std::string> bypass) {
  Value rules = Value::array();
  for (auto& rule : bypass) rules.as_array().emplace_back(std::move(rule));
  return Value::object({{"settings", Value::object({{"bypass", std::move(rules)}})}});
}

class TunnelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    ASSERT_EQ(space_.error(), "");
    echo_.emplace(test::http::TestServer::Options{"127.0.0.1", 0, &ca_, {"api6.ipify.org"}});
    echo_->route("*", test::http::status_reply(200, "", "2606:4700:110:8a36::2\n"));
    fs::create_directories(dir());
    fs::copy_file(test::sibling_program("fake_core"), core_executable_path(dir()));
    fs::permissions(core_executable_path(dir()), fs::perms::owner_all);
    std::ofstream(dir() / "mihomo.sha256") << utils::sha256_hex(read(core_executable_path(dir())));
    ASSERT_TRUE(write_warp_device(dir(), stored_device()));
  }
  void TearDown() override {
    for (pid_t pid : core_pids(dir())) ::kill(pid, SIGKILL);
  }

  fs::path dir() const { return home_.root() / "home/.local/share/Olvex/ipv6"; }
  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) {
    more.emplace("OLVEX_CA_FILE", ca_.write_certificate(temp_ / "ca.pem").string());
    more.emplace("FAKE_CORE_CONNECT_TO", "127.0.0.1:" + std::to_string(echo_->port()));
    more.emplace("FAKE_CORE_RECORD", (temp_ / "record.txt").string());
    return more;
  }
  // The launcher in this namespace, with the driver's temporary home moved onto ours.
  std::unique_ptr<test::HostDriver> host(std::map<std::string, std::string> more = {}) {
    test::HostDriver::Options options;
    options.env = env(std::move(more));
    for (const auto& [name, value] : home_.environment()) options.env[name] = value;
    return std::make_unique<test::HostDriver>(std::move(options));
  }
  std::string record() const { return read(temp_ / "record.txt"); }

  test::Ipv6Namespace space_{test::Ipv6Namespace::Route::FromUniqueLocal};
  test::TempHome home_;
  test::TempDir temp_;
  test::http::TestCertificateAuthority ca_;
  std::optional<test::http::TestServer> echo_;
};

TEST_F(TunnelHostTest, StartsListsSelectsAndStopsLeavingNoConfiguration) {
  auto launcher = host({{"FAKE_CORE_TUN_DELAY_MS", "600"}, {"FAKE_CORE_DELAY_MS", "100"}});
  auto started = launcher->call("start_ipv6_acceleration", start_args({" Example.COM ", "example.com"}));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
  EXPECT_TRUE(started.value.find("running")->as_bool());
  EXPECT_TRUE(started.value.find("startedAt")->is_u64());
  EXPECT_TRUE(started.value.find("error")->is_null());
  EXPECT_EQ(read(dir() / "settings.json"), R"({"bypass":["example.com"]})");
  struct stat info{};
  ASSERT_EQ(::stat((dir() / "config.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(read(dir() / "config.json").starts_with("{\n  \""));
  // Both streams of the core in its log.
  const std::string log = read(dir() / "core.log");
  EXPECT_NE(log.find("fake core: starting in " + dir().string()), std::string::npos) << log;
  EXPECT_NE(log.find("fake core: configuration " + (dir() / "config.json").string()), std::string::npos) << log;
  ASSERT_EQ(core_pids(dir()).size(), 1u);
  // Through the echo service over the core's mixed port.
  EXPECT_EQ(echo_->requests().size(), 1u);

  auto again = launcher->call("start_ipv6_acceleration", start_args({}));
  ASSERT_TRUE(again.ok || again.value.is_string()) << ::testing::PrintToString(launcher->lines()) << launcher->err_text();
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, Value("IPv6 免流已在运行"));
  auto install = launcher->call("install_ipv6_core");
  EXPECT_EQ(install.value, Value("请先停止 IPv6 免流再安装核心"));

  auto nodes = launcher->call("retrieve_ipv6_nodes", Value::object({{"test", Value(false)}}));
  ASSERT_TRUE(nodes.ok) << json::to_compact_string(nodes.value);
  const auto& list = nodes.value.as_array();
  ASSERT_EQ(list.size(), 29u);
  EXPECT_EQ(json::to_compact_string(list[0]), R"({"name":"Auto","latencyMs":7,"selected":true})");
  // A history delay of 0 is no latency.
  EXPECT_EQ(json::to_compact_string(list[1]), R"({"name":"2606:4700:103::1:443","latencyMs":null,"selected":false})");
  EXPECT_EQ(json::to_compact_string(list[8]), R"({"name":"2606:4700:103::2:443","latencyMs":70,"selected":false})");
  EXPECT_EQ(list[28].find("name")->as_string(), "2606:4700:104::2:8095");

  for (const char* bad : {"auto", "2606:4700:103::1", "2606:4700:105::1:443"}) {
    auto refused = launcher->call("select_ipv6_node", Value::object({{"name", Value(bad)}}));
    EXPECT_EQ(refused.value, Value("无效的 IPv6 接入点")) << bad;
  }
  auto selected = launcher->call("select_ipv6_node", Value::object({{"name", Value("2606:4700:104::1:4500")}}));
  ASSERT_TRUE(selected.ok) << json::to_compact_string(selected.value);
  EXPECT_TRUE(selected.value.is_null());

  // Tested: every WARP node asks the core, six at a time at most; "Auto" keeps its history.
  const auto before = std::chrono::steady_clock::now();
  auto tested = launcher->call("retrieve_ipv6_nodes", Value::object({{"test", Value(true)}}));
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(tested.ok) << json::to_compact_string(tested.value);
  EXPECT_EQ(json::to_compact_string(tested.value.as_array()[0]), R"({"name":"Auto","latencyMs":7,"selected":false})");
  EXPECT_EQ(json::to_compact_string(tested.value.as_array()[1]), R"({"name":"2606:4700:103::1:443","latencyMs":42,"selected":false})");
  EXPECT_EQ(json::to_compact_string(tested.value.as_array()[18]), R"({"name":"2606:4700:104::1:4500","latencyMs":42,"selected":true})");
  // 28 tests of 100 ms, six at once: five rounds.
  EXPECT_GE(took, 500ms);
  const std::string rec = record();
  EXPECT_NE(rec.find("delay /proxies/2606%3A4700%3A103%3A%3A1%3A443/delay?timeout=3000&url=https%3A%2F%2Fcp.cloudflare.com%2Fgenerate_204"),
            std::string::npos)
      << rec;
  EXPECT_NE(rec.find("most-at-once 6"), std::string::npos) << rec;
  EXPECT_EQ(rec.find("most-at-once 7"), std::string::npos) << rec;
  EXPECT_NE(rec.find(R"(PUT /proxies/OLVEX-WARP {"name":"2606:4700:104::1:4500"})"), std::string::npos) << rec;
  EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;

  auto stopped = launcher->call("stop_ipv6_acceleration");
  ASSERT_TRUE(stopped.ok) << json::to_compact_string(stopped.value);
  EXPECT_FALSE(stopped.value.find("running")->as_bool());
  EXPECT_TRUE(stopped.value.find("startedAt")->is_null());
  EXPECT_FALSE(fs::exists(dir() / "config.json"));
  EXPECT_NE(record().find(R"(PATCH /configs {"tun":{"enable":false}})"), std::string::npos);
  EXPECT_TRUE(core_pids(dir()).empty());
  EXPECT_EQ(launcher->call("retrieve_ipv6_nodes", Value::object({{"test", Value(false)}})).value, Value("请先启动 IPv6 免流"));
  EXPECT_EQ(launcher->call("select_ipv6_node", Value::object({{"name", Value("Auto")}})).value, Value("请先启动 IPv6 免流"));
  launcher->close_input();
  EXPECT_EQ(launcher->wait_exit(), 0);
}

TEST_F(TunnelHostTest, ACoreThatExitsDuringReadinessFailsTheStartWithItsExit) {
  auto launcher = host({{"FAKE_CORE_EXIT_CODE", "1"}, {"FAKE_CORE_EXIT_AFTER_MS", "300"}});
  auto started = launcher->call("start_ipv6_acceleration", start_args({}));
  ASSERT_FALSE(started.ok);
  const std::string message = "IPv6 免流核心已退出 (exit code: 1)，请查看 " + (dir() / "core.log").string();
  EXPECT_EQ(started.value, Value(message));
  const std::string log = read(dir() / "core.log");
  EXPECT_NE(log.find("fake core: fatal: exiting with 1"), std::string::npos) << log;
  EXPECT_NE(log.find("fake core: bye"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir() / "config.json"));
  EXPECT_TRUE(fs::exists(dir() / "settings.json"));
  EXPECT_TRUE(fs::exists(dir() / "device.json"));
  for (int i = 0; i < 2; ++i) {
    auto status = launcher->call("retrieve_ipv6_status");
    EXPECT_FALSE(status.value.find("running")->as_bool());
    EXPECT_EQ(*status.value.find("error"), Value(message));
  }
}

TEST_F(TunnelHostTest, AFailedTunnelCheckStopsTheCore) {
  // No relay: every CONNECT through the core is refused.
  auto launcher = host({{"FAKE_CORE_CONNECT_TO", ""}});
  auto started = launcher->call("start_ipv6_acceleration", start_args({}));
  ASSERT_FALSE(started.ok);
  EXPECT_EQ(started.value, Value("IPv6 WARP 通道未连通，已停止并恢复网络，请检查校园网认证或接入点可达性"));
  EXPECT_NE(record().find(R"(PATCH /configs {"tun":{"enable":false}})"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir() / "config.json"));
  EXPECT_TRUE(core_pids(dir()).empty());
  EXPECT_FALSE(launcher->call("retrieve_ipv6_status").value.find("running")->as_bool());
}

// A core killed from outside is reaped by the next status, which keeps its end in the error;
// a new start runs a new core and clears it.
TEST_F(TunnelHostTest, AKilledCoreIsReapedAndANewStartRunsANewOne) {
  auto launcher = host();
  ASSERT_TRUE(launcher->call("start_ipv6_acceleration", start_args({})).ok);
  const auto first = core_pids(dir());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(::kill(first[0], SIGKILL), 0);
  ASSERT_TRUE(test::eventually([&] { return core_pids(dir()).empty(); }, std::chrono::seconds(5)));
  auto status = launcher->call("retrieve_ipv6_status");
  EXPECT_FALSE(status.value.find("running")->as_bool());
  EXPECT_TRUE(status.value.find("startedAt")->is_null());
  EXPECT_EQ(*status.value.find("error"),
            Value("IPv6 免流核心已退出 (signal: 9 (SIGKILL))，请查看 " + (dir() / "core.log").string()));
  EXPECT_FALSE(fs::exists(dir() / "config.json"));
  // Reaped: the launcher holds no zombie of it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first[0])));

  auto again = launcher->call("start_ipv6_acceleration", start_args({}));
  ASSERT_TRUE(again.ok) << json::to_compact_string(again.value);
  EXPECT_TRUE(again.value.find("error")->is_null());
  const auto second = core_pids(dir());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_TRUE(launcher->call("stop_ipv6_acceleration").ok);
}

// Ending the launcher: the exit clean-up turns TUN off and ends the core; a launcher killed
// outright takes its core with it.
TEST_F(TunnelHostTest, NoCoreOutlivesTheLauncher) {
  {
    auto launcher = host();
    ASSERT_TRUE(launcher->call("start_ipv6_acceleration", start_args({})).ok);
    launcher->close_input();
    EXPECT_EQ(launcher->wait_exit(), 0) << launcher->err_text();
    EXPECT_NE(record().find(R"(PATCH /configs {"tun":{"enable":false}})"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir() / "config.json"));
    EXPECT_TRUE(core_pids(dir()).empty());
  }
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    auto launcher = host();
    ASSERT_TRUE(launcher->call("start_ipv6_acceleration", start_args({})).ok);
    ASSERT_EQ(core_pids(dir()).size(), 1u);
    launcher->send_signal(signal);
    ASSERT_TRUE(launcher->wait_exit(5s));
    EXPECT_TRUE(test::eventually([&] { return core_pids(dir()).empty(); }, std::chrono::seconds(1)));
  }
}

// A core that leaves a child in a session of its own and an orphan in another: both end with the
// stop and with the launcher's exit; those a launcher killed outright leaves run on until the
// next start ends them, from the record the killed launcher left.
TEST_F(TunnelHostTest, NoProcessTheCoreStartedOutlivesItsEnd) {
  const fs::path file = temp_ / "descendants";
  std::vector<pid_t> all;
  // The two the latest core left, once both have said so.
  const auto left = [&] {
    std::vector<pid_t> pids;
    EXPECT_TRUE(test::eventually([&] {
      pids.clear();
      std::ifstream in(file);
      for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
      return pids.size() == 2;
    }, 10s));
    fs::remove(file);
    all.insert(all.end(), pids.begin(), pids.end());
    return pids;
  };
  const auto alive = [](pid_t pid) { return platform::process_alive(static_cast<std::uint32_t>(pid)); };
  const auto ended = [&](const std::vector<pid_t>& pids) {
    return test::eventually([&] { return std::none_of(pids.begin(), pids.end(), alive); }, 5s);
  };
  {
    auto launcher = host({{"FAKE_CORE_DESCENDANTS", file.string()}});
    ASSERT_TRUE(launcher->call("start_ipv6_acceleration", start_args({})).ok);
    const auto stopped = left();
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_TRUE(alive(stopped[0]) && alive(stopped[1]));
    ASSERT_TRUE(launcher->call("stop_ipv6_acceleration").ok);
    EXPECT_TRUE(ended(stopped));
    EXPECT_FALSE(fs::exists(dir() / "core-run.json"));

    ASSERT_TRUE(launcher->call("start_ipv6_acceleration", start_args({})).ok);
    const auto exited = left();
    launcher->close_input();
    EXPECT_EQ(launcher->wait_exit(), 0) << launcher->err_text();
    EXPECT_TRUE(ended(exited));
  }
  {
    auto killed = host({{"FAKE_CORE_DESCENDANTS", file.string()}});
    ASSERT_TRUE(killed->call("start_ipv6_acceleration", start_args({})).ok);
    const auto orphans = left();
    ASSERT_EQ(orphans.size(), 2u);
    killed->send_signal(SIGKILL);
    ASSERT_TRUE(killed->wait_exit(5s));
    // The parent-death signal reaches the core alone (the two are forks of it, by its name).
    EXPECT_TRUE(test::eventually([&] { return core_pids(dir()).size() == 2; }, 5s));
    EXPECT_TRUE(alive(orphans[0]) && alive(orphans[1]));
    EXPECT_TRUE(fs::exists(dir() / "core-run.json"));

    auto next = host();
    auto started = next->call("start_ipv6_acceleration", start_args({}));
    ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
    EXPECT_TRUE(ended(orphans));
    EXPECT_TRUE(next->call("stop_ipv6_acceleration").ok);
  }
  for (pid_t pid : all) {
    if (alive(pid)) ::kill(pid, SIGKILL);
  }
}

// Another user is refused right after the folder's protection, before anything in it is read or
// written (a damaged settings file would otherwise be the answer).
TEST(TunnelInvokeTest, AnotherUserIsRefusedBeforeAnythingIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  test::TempHome home;
  const fs::path dir = home.root() / "home/.local/share/Olvex/ipv6";
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << "{bad";
  for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home.root().c_str(), 65534, 65534), 0);
  const auto run = test::run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    test::launcher_executable().string(), "invoke", "start_ipv6_acceleration",
                                    R"({"settings":{"bypass":[]}})"},
                                   home.environment());
  EXPECT_NE(run.output.find("\"TUN 需要管理员权限，请退出后以管理员身份运行 OLVEX\""), std::string::npos) << run.output;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read(dir / "settings.json"), "{bad");
  struct stat info{};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
