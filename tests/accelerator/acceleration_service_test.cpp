#include "accelerator/acceleration_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "accelerator/browser_proxy.hpp"
#include "memory_desktop_proxy.hpp"
#include "raw_socket.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_proxy.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::accelerator {
namespace {

namespace http = olvex::test::http;

constexpr const char* kKey = "abcdefgh12345678";
constexpr const char* kCommunityHost = "community.kelm.example";

platform::DesktopProxyValues user_values() {
  return {"manual", "corp.example", 3128, "corp.example", 3128, std::vector<std::string>{"*.corp"}};
}

class AccelerationServiceTest : public ::testing::Test {
 public:
  AccelerationServiceTest()
      : community_({"127.0.0.1", 0, &ca_, {kCommunityHost}}),
        github_({"127.0.0.1", 0, &ca_, {utils::addresses::kGithubHosts.begin(), utils::addresses::kGithubHosts.end()}}),
        relay_(http::TestProxy::Kind::Http, relay_hosts()),
        endpoints_([](utils::addresses::Endpoints& table) {
          table.community_web = std::string("https://") + kCommunityHost;
        }) {
    relay_.require_authorization(proxy_authorization(kKey));
    github_.route("*", http::status_reply(404));
    serve_status(true, "127.0.0.1", relay_.port(), true);
    desktop_.values = user_values();
  }
  ~AccelerationServiceTest() override {
    if (service_.running()) (void)runtime_->block_on(stop_acceleration_service(service_, host_));
  }

  // Every GitHub host the relay is asked for leads to the fake GitHub.
  std::map<std::string, std::string> relay_hosts() {
    std::map<std::string, std::string> hosts;
    for (auto name : utils::addresses::kGithubHosts)
      hosts[std::string(name)] = "127.0.0.1:" + std::to_string(github_.port());
    return hosts;
  }
  void serve_status(bool enabled, const std::string& host, long port, bool configured) {
    community_.route(std::string(kGithubStatusPath),
                     http::json_reply(R"({"proxy_enabled":)" + std::string(enabled ? "true" : "false") +
                                      R"(,"browser_proxy":{"host":")" + host + R"(","port":)" + std::to_string(port) +
                                      R"(,"configured":)" + (configured ? "true" : "false") + R"(},"extra":1})"));
  }
  tasks::net::Routing routing() const {
    tasks::net::Routing routing;
    routing.connect_to = {std::string(kCommunityHost) + ":443:127.0.0.1:" + std::to_string(community_.port())};
    for (auto name : utils::addresses::kGithubHosts) {
      routing.connect_to.push_back(std::string(name) + ":443:127.0.0.1:" + std::to_string(github_.port()));
    }
    routing.extra_ca_file = ca_file_;
    return routing;
  }

  utils::Result<ResourceAccelerationStatus, std::string> start(bool github_enabled = true) {
    return runtime_->block_on(start_acceleration_service(service_, host_, github_enabled)).value();
  }
  utils::Result<ResourceAccelerationStatus, std::string> stop() {
    return runtime_->block_on(stop_acceleration_service(service_, host_)).value();
  }
  void expect_untouched() {
    EXPECT_EQ(desktop_.values, user_values());
    EXPECT_FALSE(std::filesystem::exists(record()));
    EXPECT_FALSE(service_.running());
    EXPECT_FALSE(olvex::test::RawClient(kBrowserProxyPort).connected());
  }
  std::filesystem::path record() const { return dir_ / "local" / "acceleration-proxy.json"; }

  olvex::test::TempDir dir_;
  http::TestCertificateAuthority ca_;
  http::TestServer community_;
  http::TestServer github_;
  http::TestProxy relay_;
  olvex::test::ScopedEndpoints endpoints_;
  std::filesystem::path ca_file_ = ca_.write_certificate(dir_ / "ca.pem");
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create().value();
  olvex::test::MemoryDesktopProxy desktop_;
  AccelerationHost host_{*runtime_,
                         runtime::real_sleeper(),
                         {desktop_, utils::system_file_ops()},
                         [this]() -> utils::Result<std::filesystem::path, std::string> { return dir_ / "local"; },
                         std::string(" ") + kKey + "\n",
                         routing()};
  ResourceAccelerationService service_;
};

TEST_F(AccelerationServiceTest, StartAndStop) {
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->running);
  EXPECT_TRUE(started->github_enabled);
  EXPECT_FALSE(started->loading);
  EXPECT_EQ(started->hosts_total, 0u);
  ASSERT_TRUE(started->started_at);
  EXPECT_GT(*started->started_at, 1700000000000u);
  EXPECT_TRUE(shows_owned_address(desktop_.values, kOwnedProxyServer));
  EXPECT_TRUE(std::filesystem::exists(record()));
  // The check went through the relay, with the key, to GitHub's API host.
  EXPECT_EQ(relay_.targets(), std::vector<std::string>{"api.github.com:443"});
  EXPECT_TRUE(olvex::test::RawClient(kBrowserProxyPort).connected());
  EXPECT_EQ(community_.requests().at(0).target, kGithubStatusPath);

  auto stopped = stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(codec::encode_compact(*stopped).value(),
            R"({"running":false,"loading":false,"githubEnabled":false,"hostsTotal":0,"hostsCompleted":0,"startedAt":null})");
  expect_untouched();
  // A stop while stopped succeeds the same way.
  EXPECT_EQ(stop().value(), *stopped);
}

TEST_F(AccelerationServiceTest, StartRefusalsLeaveEverythingAsItWas) {
  const std::string wrapped = "启动本地浏览器代理失败: ";
  struct Case {
    const char* name;
    std::function<void(AccelerationServiceTest&)> arrange;
    std::string message;  // the start of the error
    bool github_enabled = true;
  };
  const Case cases[] = {
      {"not chosen", [](AccelerationServiceTest&) {}, "请选择 GitHub 加速项目", false},
      {"no key", [](AccelerationServiceTest& t) { t.host_.github_proxy_key = " \t"; },
       wrapped + "此启动器未配置 GitHub 代理密钥，请使用已配置密钥的官方构建"},
      {"status 503",
       [](AccelerationServiceTest& t) { t.community_.route(std::string(kGithubStatusPath), http::status_reply(503)); },
       wrapped + "读取 vKelm 代理配置失败: "},
      {"port 70000", [](AccelerationServiceTest& t) { t.serve_status(true, "127.0.0.1", 70000, true); },
       wrapped + "vKelm 代理配置格式错误: "},
      {"not configured", [](AccelerationServiceTest& t) { t.serve_status(true, "127.0.0.1", t.relay_.port(), false); },
       wrapped + "vKelm 未启用 GitHub 中转或未配置浏览器代理密钥"},
      {"host with a port", [](AccelerationServiceTest& t) { t.serve_status(true, "127.0.0.1:1", t.relay_.port(), true); },
       wrapped + "vKelm 代理公网地址不应包含端口"},
      {"wrong key", [](AccelerationServiceTest& t) { t.host_.github_proxy_key = "zzzzzzzzzzzzzzzz"; },
       wrapped + "GitHub 代理认证失败，请确认启动器构建密钥与 vKelm 管理面板的代理密钥一致"},
      {"relay down", [](AccelerationServiceTest& t) { t.serve_status(true, "127.0.0.1", 1, true); },
       wrapped + "无法连接 GitHub 代理 127.0.0.1:1: "},
      {"record folder is a file",
       [](AccelerationServiceTest& t) { std::ofstream(t.dir_ / "local") << "x"; }, "接管 Windows 浏览器代理失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    auto started = start(c.github_enabled);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(c.message)) << started.error();
    // The key is never part of a message.
    EXPECT_EQ(started.error().find(kKey), std::string::npos);
    expect_untouched();
    std::filesystem::remove(dir_ / "local");
    host_.github_proxy_key = kKey;
    serve_status(true, "127.0.0.1", relay_.port(), true);
  }
  EXPECT_EQ(desktop_.writes, 0u);
}

TEST_F(AccelerationServiceTest, TakenPortRefusesTheStart) {
  const int other = olvex::test::listen_like_another_program(kBrowserProxyPort);
  ASSERT_GE(other, 0);
  auto started = start();
  ::close(other);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("启动本地浏览器代理失败: Address already in use")) << started.error();
  EXPECT_FALSE(std::filesystem::exists(record()));
  EXPECT_EQ(desktop_.values, user_values());
}

TEST_F(AccelerationServiceTest, WithoutTheDesktopsSettingAccelerationRunsWithoutTheSwitch) {
  desktop_.why = "the settings schema org.gnome.system.proxy is not installed";
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->running);
  EXPECT_FALSE(service_.snapshot);
  EXPECT_FALSE(std::filesystem::exists(record()));
  ASSERT_TRUE(stop());
  expect_untouched();
  EXPECT_EQ(desktop_.writes, 0u);
}

TEST_F(AccelerationServiceTest, SiteGatewayIsReplacedByTheFallbackAddress) {
  olvex::test::ScopedEndpoints fallback(
      [](utils::addresses::Endpoints& table) { table.community_proxy_fallback_ipv4 = "127.0.0.1"; });
  serve_status(true, "Community.KELM.example", relay_.port(), true);
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(relay_.targets().size(), 1u);
}

TEST_F(AccelerationServiceTest, RestartStopsFirstAndAFailedRestartStaysStopped) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  EXPECT_TRUE(service_.running());
  EXPECT_EQ(relay_.targets().size(), 2u);
  // Chosen off while running: refused, and acceleration keeps running.
  EXPECT_EQ(start(false).error(), "请选择 GitHub 加速项目");
  EXPECT_TRUE(service_.running());

  serve_status(false, "127.0.0.1", relay_.port(), true);
  EXPECT_FALSE(start());
  expect_untouched();
}

TEST_F(AccelerationServiceTest, AStopWhoseRestoreFailsKeepsRunning) {
  ASSERT_TRUE(start());
  // The values cannot be written back.
  desktop_.fail_at = desktop_.writes + 1;
  desktop_.sticky = true;
  auto stopped = stop();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(service_.running());
  EXPECT_TRUE(service_.snapshot);
  EXPECT_TRUE(std::filesystem::exists(record()));
  EXPECT_TRUE(olvex::test::RawClient(kBrowserProxyPort).connected());
  desktop_.fail_at = 0;
  ASSERT_TRUE(stop());
  expect_untouched();
}

TEST_F(AccelerationServiceTest, LatencyRows) {
  EXPECT_TRUE(runtime_->block_on(test_acceleration_latency(false, false, host_)).value().empty());

  // Direct: every host answers 404, which counts as available.
  auto direct = runtime_->block_on(test_acceleration_latency(false, true, host_)).value();
  ASSERT_EQ(direct.size(), 16u);
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(direct[i].host, utils::addresses::kGithubHosts[i]);
    EXPECT_TRUE(direct[i].available) << direct[i].error.value_or("");
    EXPECT_TRUE(direct[i].latency_ms);
    EXPECT_FALSE(direct[i].error);
  }

  // Through the local proxy: every probe is a tunnel through the relay.
  ASSERT_TRUE(start());
  host_.routing->connect_to.clear();
  const std::size_t before = relay_.targets().size();
  auto proxied = runtime_->block_on(test_acceleration_latency(true, true, host_)).value();
  ASSERT_EQ(proxied.size(), 16u);
  for (const HostLatency& row : proxied) EXPECT_TRUE(row.available) << row.host << ": " << row.error.value_or("");
  EXPECT_EQ(relay_.targets().size(), before + 16);

  // A host that cannot be reached: its error and the cause after ": ".
  host_.routing->connect_to = {std::string(utils::addresses::kGithubHosts[0]) + ":443:127.0.0.1:1"};
  auto failing = runtime_->block_on(test_acceleration_latency(false, true, host_)).value();
  ASSERT_EQ(failing.size(), 16u);
  EXPECT_FALSE(failing[0].available);
  EXPECT_FALSE(failing[0].latency_ms);
  ASSERT_TRUE(failing[0].error);
  EXPECT_TRUE(failing[0].error->starts_with("error sending request")) << *failing[0].error;
  EXPECT_NE(failing[0].error->find("(https://github.com/): "), std::string::npos) << *failing[0].error;
  EXPECT_EQ(codec::encode_compact(failing[0]).value().find(R"("latencyMs":null,"available":false,"error":")"),
            std::string("{\"host\":\"github.com\",").size());
}

}  // namespace
}  // namespace olvex::accelerator
