// The tunnel's status through `olvex invoke` in a temporary home.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "support/child_run.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/nbt/compression.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;

fs::path tunnel_dir(const test::TempHome& home) { return home.root() / "home/.local/share/Olvex/ipv6"; }

std::string defaults_json() {
  const auto defaults = default_ipv6_settings();
  return R"({"bypass":[")" + defaults.bypass[0] + R"(",")" + defaults.bypass[1] + R"("]})";
}

TEST(Ipv6InvokeTest, StatusFreshWithSettingsAndWithBadSettings) {
  test::TempHome home;
  const std::string elevated = process_elevated() ? "true" : "false";
  const auto fresh = test::run_launcher({"invoke", "retrieve_ipv6_status"}, home);
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(fresh.out, R"({"supported":true,"elevated":)" + elevated +
                           R"(,"installed":false,"running":false,"startedAt":null,"error":null,"settings":)" +
                           defaults_json() + "}\n");

  fs::create_directories(tunnel_dir(home));
  std::ofstream(tunnel_dir(home) / "settings.json") << R"({"bypass":["example.com"]})";
  const auto set = test::run_launcher({"invoke", "retrieve_ipv6_status"}, home);
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(set.out.find(R"("settings":{"bypass":["example.com"]})"), std::string::npos) << set.out;

  std::ofstream(tunnel_dir(home) / "settings.json") << R"({"bypass":[1]})";
  const auto bad = test::run_launcher({"invoke", "retrieve_ipv6_status"}, home);
  EXPECT_EQ(bad.exit_code, 1) << bad.err;
  EXPECT_EQ(bad.out, "\"invalid type: integer `1`, expected a string at line 1 column 12\"\n");
}

// Without root and without CAP_NET_ADMIN no TUN device can be made: the status says so.
TEST(Ipv6InvokeTest, AnotherUserIsNotElevated) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  test::TempHome home;
  for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home.root().c_str(), 65534, 65534), 0);
  std::map<std::string, std::string> env = home.environment();
  const auto run = test::run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    test::launcher_executable().string(), "invoke", "retrieve_ipv6_status"},
                                   env);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(R"({"supported":true,"elevated":false,"installed":false,"running":false)"),
            std::string::npos)
      << run.output;
}

// This build carries no archive digest: every source's archive is refused, and nothing is
// installed.
TEST(Ipv6InvokeTest, AnInstallationWithoutTheBuildsDigestInstallsNothing) {
  if (!built_core_archive_sha256().empty()) GTEST_SKIP() << "the build carries an archive digest";
  test::TempHome home;
  test::TempDir dir;
  test::http::TestCertificateAuthority ca;
  const utils::addresses::Endpoints table;
  std::vector<std::string> hosts{"github.com"};
  for (const std::string& mirror : table.github_download_mirrors) {
    hosts.push_back(utils::url::Url::parse(mirror).value().host());
  }
  test::http::TestServer fake({"127.0.0.1", 0, &ca, hosts});
  fake.route("*", test::http::static_file(nbt::compress("\x7f" "ELF" + std::string(100, 'x'), nbt::Compression::Gzip)));
  std::string route;
  for (const std::string& host : hosts) route += (route.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(fake.port());
  const fs::path ca_file = ca.write_certificate(dir / "ca.pem");

  const auto run = test::run_launcher({"invoke", "install_ipv6_core"}, home,
                                      {{"OLVEX_CONNECT_TO", route}, {"OLVEX_CA_FILE", ca_file.string()}});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::string expected = "\"IPv6 免流核心下载失败，已尝试官方源和 gh-proxy 镜像: GitHub 官方源: 免流核心 SHA-256 校验失败，已拒绝安装";
  for (const std::string& mirror : table.github_download_mirrors) expected += "；" + mirror + ": 免流核心 SHA-256 校验失败，已拒绝安装";
  EXPECT_EQ(run.out, expected + "\"\n");
  EXPECT_EQ(fake.requests().size(), 5u);
  EXPECT_EQ(fake.requests()[1].target,
            "/https://github.com/MetaCubeX/mihomo/releases/download/v1.19.31/mihomo-linux-amd64-compatible-v1.19.31.gz");
  EXPECT_TRUE(fs::is_directory(tunnel_dir(home)));
  EXPECT_TRUE(fs::is_empty(tunnel_dir(home)));
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
