// The start-up background tasks of a running launcher against loopback fakes: the region probe
// and the usage report. Both hosts are routed to one TLS server trusted through OLVEX_CA_FILE.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "lib/background_tasks.hpp"
#include "support/host_driver.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"
#include "support/eventually.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;
using namespace test::http;

// Start a launcher with its background tasks on, then check what it asks of a fake server and what
// it makes of the replies. A Fakes must exist and its env() must have run before the HostDriver is
// built, because the launcher gets the server's port and certificate through its environment. The
// region test follows a reply through the update event into the saved configuration; the report
// test inspects the request the server recorded.
std::string host_of(std::string_view url) { return std::string(utils::url::Url::parse(url)->host()); }
const utils::addresses::Endpoints& table() { return utils::addresses::endpoints(); }

// The server is given a pointer to the authority, so ca is declared first: it is built before the
// server and destroyed after it.
struct Fakes {
  TestCertificateAuthority ca;
  TestServer server;
  fs::path ca_file;

  Fakes(const std::string& global_loc, std::optional<std::string> china_loc)
      : server(TestServer::Options{"127.0.0.1", 0, &ca, test::endpoint_host_names()}) {
    server.route("/cdn-cgi/trace", [global_loc, china_loc](const RecordedRequest& request) {
      // Both trace endpoints ask for the same path, so the Host header tells which of them a
      // request was meant for.
      if (request.host() == host_of(table().cloudflare_trace_china)) {
        if (!china_loc) return status_reply(503);
        return status_reply(200, {}, "fl=1\nh=x\nloc=" + *china_loc + "\nwarp=off\n");
      }
      // With "US" as the global code, a parser that matched on "loc" alone would read CN here and
      // turn the expected false into true.
      return status_reply(200, {}, "fl=1\r\nlocation=CN\r\nloc= " + global_loc + " \r\n");
    });
    server.route("/api-corvil/statistics", status_reply(500));
  }

  std::map<std::string, std::string> env(const fs::path& dir) {
    ca_file = ca.write_certificate(dir / "ca.pem");
    return {{"OLVEX_CONNECT_TO", test::connect_every_endpoint_to(server.port()) + ",::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca_file.string()}};
  }
};

// Empty means there is no answer yet: no file, text that does not parse, or no such field.
std::optional<bool> stored_region_flag(const test::TempHome& home) {
  const fs::path config = fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex" / "olvex.conf.json";
  auto text = utils::read_file(config);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) return std::nullopt;
  const json::Value* basic = parsed->find("basicInfo");
  if (basic == nullptr || basic->find("isChinaMainlandIp") == nullptr) return std::nullopt;
  return basic->find("isChinaMainlandIp")->as_bool();
}

using olvex::test::eventually;

// One trace saying CN is enough, and the comparison minds case: US with CN gives true, cn with cn
// gives false.
TEST(RegionProbeTest, SetsTheFlagFromEitherTraceAndSavesIt) {
  struct Case {
    std::string global;
    std::optional<std::string> china;  // none: that endpoint fails
    bool in_china;
  };
  // The global trace's location line has blanks around its code and follows a "location=" line
  // that must not count.
  const Case cases[] = {
      {"CN", std::nullopt, true},
      {"US", "US", false},
      {"US", "CN", true},
      {"cn", "cn", false},
  };
  for (const Case& c : cases) {
    Fakes fakes(c.global, c.china);
    test::TempHome env_home;
    HostDriver::Options options;
    options.background_tasks = true;
    options.env = fakes.env(env_home.root());
    HostDriver host(options);
    SCOPED_TRACE(c.global + "/" + c.china.value_or("-"));

    auto event = host.wait_event("config:partial-update");
    ASSERT_TRUE(event) << host.err_text();
    const std::string shown = json::to_compact_string(*event);
    EXPECT_NE(shown.find(c.in_china ? "true" : "false"), std::string::npos) << shown;
    // An empty optional equals neither true nor false, so a missing file or field does not pass in
    // the rows that expect false.
    EXPECT_TRUE(eventually([&] { return stored_region_flag(host.home()) == c.in_china; }))
        << "stored flag: " << stored_region_flag(host.home()).value_or(false);
    // The count is by path over both hosts. Two means that a CN from one trace does not save
    // asking the other, and that the 503 of the first row has brought no retry by now.
    EXPECT_EQ(fakes.server.request_count("/cdn-cgi/trace"), 2u);
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  }
}

TEST(UsageReportTest, PostsTheVersionTheSystemAndTheDigestOnce) {
  Fakes fakes("US", "US");
  test::TempHome env_home;
  HostDriver::Options options;
  options.background_tasks = true;
  options.env = fakes.env(env_home.root());
  HostDriver host(options);
  ASSERT_TRUE(eventually([&] { return fakes.server.request_count("/api-corvil/statistics") == 1; }))
      << host.err_text();
  RecordedRequest report;
  for (const auto& request : fakes.server.requests()) {
    if (request.path == "/api-corvil/statistics") report = request;
  }
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.host(), host_of(table().corvil_statistics));
  auto body = json::parse(report.body);
  ASSERT_TRUE(body) << report.body;
  ASSERT_TRUE(body->is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : body->as_object()) keys.push_back(key);
  // The vectors are compared element by element, so an extra key or another order fails too.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "os", "exe_sha256"}));
  EXPECT_TRUE(body->find("version")->as_string().starts_with("OLVEX-")) << report.body;
  EXPECT_EQ(body->find("os")->as_string(), "linux");
  // The digest is the running executable's, as the configuration records it.
  EXPECT_EQ(body->find("exe_sha256")->as_string().size(), 64u) << report.body;

  // An error status is neither retried nor reported.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fakes.server.request_count("/api-corvil/statistics"), 1u);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::lib
