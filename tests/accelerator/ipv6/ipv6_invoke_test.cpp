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

}  // namespace
}  // namespace olvex::accelerator::ipv6
