#include "lib/background_tasks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "utils/addresses/endpoints.hpp"

namespace olvex::lib {
namespace {

TEST(UsageReportTest, VersionCarriesTheProductPrefixOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.2.0", "OLVEX-1.2.0"},
      {"OLVEX-1.2.0", "OLVEX-1.2.0"},
      {"olvex-1.2.0", "OLVEX-olvex-1.2.0"},
      {"", "OLVEX-"},
      {"OLVEX", "OLVEX-OLVEX"},
  };
  for (const auto& [given, reported] : cases) EXPECT_EQ(usage_report_version(given), reported) << given;
}

TEST(UsageReportTest, BodyHasItsThreeKeysInOrder) {
  EXPECT_EQ(usage_report_body("1.0", "linux", "ab\"c"),
            R"({"version":"OLVEX-1.0","os":"linux","exe_sha256":"ab\"c"})");
}

TEST(BackgroundAddressesTest, ComeFromTheEndpointsTable) {
  EXPECT_EQ(global_trace_url(), "https://www.cloudflare.com/cdn-cgi/trace");
  EXPECT_EQ(china_trace_url(), "https://www.cloudflare-cn.com/cdn-cgi/trace");
  EXPECT_EQ(statistics_url(), "https://stats.corvil.invalid/api-corvil/statistics");

  test::http::TestServer server;
  server.route("/api-corvil/statistics", test::http::status_reply(204));
  test::ScopedEndpoints pointed(test::every_address_at(server.origin() + "/"));
  EXPECT_EQ(global_trace_url(), server.url("/cdn-cgi/trace"));
  EXPECT_EQ(china_trace_url(), server.url("/cdn-cgi/trace"));
  EXPECT_EQ(statistics_url(), server.url("/api-corvil/statistics"));

  auto runtime = runtime::Runtime::create({.workers = 2});
  ASSERT_TRUE(runtime);
  ASSERT_TRUE((*runtime)->spawn(usage_statistics_task("1.0", "linux", "ab")).wait());
  ASSERT_EQ(server.request_count("/api-corvil/statistics"), 1u);
  EXPECT_EQ(server.requests().front().body, R"({"version":"OLVEX-1.0","os":"linux","exe_sha256":"ab"})");
}

TEST(RegionProbeTest, MainlandOnlyForAnExactCn) {
  using Loc = std::optional<std::string>;
  struct Case {
    Loc first, second;
    bool in_china;
  };
  const Case cases[] = {
      {"CN", std::nullopt, true}, {std::nullopt, "CN", true}, {"US", "US", false}, {"cn", "cn", false},
      {std::nullopt, std::nullopt, false}, {"CN ", "HK", false}, {"HK", "CN", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_china_mainland(c.first, c.second), c.in_china)
        << c.first.value_or("-") << "/" << c.second.value_or("-");
  }
}

}  // namespace
}  // namespace olvex::lib
