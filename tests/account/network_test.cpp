// The two network operations of the accounts: the region probe with the trace bodies a
// Cloudflare edge may answer, and the texture download, both against a loopback server.

#include <gtest/gtest.h>

#include "account/region_check.hpp"
#include "account/texture_fetch.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/image/image_decode.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::http::status_reply;

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : app_(shell_.build()) {
    auto app = app_.handle();
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    app.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
    app.managed().emplace<launcher_config::ManagedLauncherConfig>();
    app.managed().emplace<launcher_config::LauncherConfigSite>(
        launcher_config::LauncherConfigSite{shell_.home.path() / "config" / "olvex.conf.json", {}});
  }
  ~NetworkTest() override { utils::addresses::override_endpoints({}); }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }
  bool flag() {
    return app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value()->basic_info.is_china_mainland_ip;
  }

  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
};

TEST_F(NetworkTest, TheRegionProbeSetsTheFlagWhenEitherTraceSaysCn) {
  struct Case {
    std::optional<std::string> global;  // none: the request fails
    std::optional<std::string> china;
    bool in_china;
  };
  const Case cases[] = {
      {"h=x\r\nloc=CN\r\nwarp=off\r\n", "loc=US\n", true},
      {"loc=cn\n", "loc=CNX\n", false},
      {"loc= CN \n", "loc=US\n", true},
      {"loc=CN=extra\n", "loc=US\n", true},
      {"loc=\n", "loc=US\n", false},
      {"loc=US\n", "loc=CN\n", true},
      {std::nullopt, "loc=HK\n", false},
      {"loc=JP\nloc=CN\n", "no location\n", false},
      {std::nullopt, std::nullopt, false},
  };
  test::http::TestServer closed;
  const std::string dead = closed.origin();
  closed.stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global.value_or("(fails)") + " / " + c.china.value_or("(fails)"));
    server_.route("/g/cdn-cgi/trace", status_reply(200, {}, c.global.value_or("")));
    server_.route("/c/cdn-cgi/trace", status_reply(200, {}, c.china.value_or("")));
    utils::addresses::Endpoints table;
    table.cloudflare_trace_global = c.global ? server_.url("/g") : dead;
    table.cloudflare_trace_china = c.china ? server_.url("/c") : dead;
    utils::addresses::override_endpoints(table);
    app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value()->basic_info.is_china_mainland_ip =
        !c.in_china;
    fs::remove(shell_.home.path() / "config" / "olvex.conf.json");
    auto outcome = run(network_region_check(app_.handle()));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(flag(), c.in_china);
    EXPECT_TRUE(fs::exists(shell_.home.path() / "config" / "olvex.conf.json")) << "saved every time";
  }
  const auto events = shell_.recorder->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "config:partial-update");
}

TEST_F(NetworkTest, ARegionProbeWhoseSaveFailsSaysSo) {
  utils::addresses::Endpoints table;
  table.cloudflare_trace_global = server_.url("/g");
  table.cloudflare_trace_china = server_.url("/c");
  utils::addresses::override_endpoints(table);
  // A folder where the file should be: the save cannot replace it.
  fs::create_directories(shell_.home.path() / "config" / "olvex.conf.json" / "x");
  EXPECT_FALSE(run(network_region_check(app_.handle())));
}

TEST_F(NetworkTest, TexturesAreTakenFromAnyAnswerThatHoldsAPicture) {
  const std::string grey = test::read_data_file("images/png/grey_4x3.png");
  const std::string palette = test::read_data_file("images/png/palette_trns_4x3.png");
  server_.route("/missing.png", status_reply(404, {}, "<html>not found</html>"));
  server_.route("/error.png", status_reply(500, {}, grey));
  server_.route("/palette.png", status_reply(200, {}, palette));
  server_.route("/empty.png", status_reply(200));
  auto client = app_.handle().state<tasks::net::HttpClient>();
  auto fetch = [&](const std::string& url) { return run(fetch_texture_image(client, url)); };

  EXPECT_EQ(fetch(server_.url("/missing.png")).error(), AccountError::ParseError);
  EXPECT_EQ(fetch(server_.url("/empty.png")).error(), AccountError::ParseError);
  auto from_error = fetch(server_.url("/error.png"));
  ASSERT_TRUE(from_error);
  EXPECT_EQ(from_error->width(), 4u);
  EXPECT_EQ(from_error->height(), 3u);
  EXPECT_EQ(from_error->pixels().size(), 4u * 3u * 4u);
  auto from_palette = fetch(server_.url("/palette.png"));
  ASSERT_TRUE(from_palette);
  EXPECT_EQ(*from_palette, utils::image::decode_image(std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(palette.data()), palette.size()))
                               .value());
  test::http::TestServer closed;
  const std::string dead = closed.url("/x.png");
  closed.stop();
  EXPECT_EQ(fetch(dead).error(), AccountError::NetworkError);
  EXPECT_EQ(fetch("not a url").error(), AccountError::NetworkError);
}

}  // namespace
}  // namespace olvex::account
