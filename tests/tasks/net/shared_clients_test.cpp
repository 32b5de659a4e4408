/*
 * Checks how launcher settings become client options, then builds the clients and watches how they
 * behave. The first test looks at the options alone: time-outs, User-Agent and proxy address. The
 * second sends one redirected request per client kind through a SOCKS proxy to a loopback server,
 * where status, header and proxy targets show the differences. The transfer client is checked by
 * its options only.
 */
#include "tasks/net/shared_clients.hpp"

#include <gtest/gtest.h>

#include "support/http/async_runner.hpp"
#include "support/http/test_proxy.hpp"
#include "support/http/test_server.hpp"

namespace olvex::tasks::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

ClientSettings settings_with_proxy(bool enabled, std::string type, std::string host, std::uint16_t port) {
  ClientSettings settings;
  settings.launcher_version = "0.9.1";
  settings.proxy_enabled = enabled;
  settings.proxy_type = std::move(type);
  settings.proxy_host = std::move(host);
  settings.proxy_port = port;
  return settings;
}

TEST(SharedClients, CommonSettingsFollowTheConfiguration) {
  // Host and port are filled in although the proxy is off, which shows that the switch decides and
  // not the presence of an address.
  auto options = common_client_options(settings_with_proxy(false, "http", "proxy.example", 8080));
  EXPECT_EQ(options.user_agent, "Olvex/0.9.1");
  EXPECT_EQ(options.connect_timeout, 10s);
  EXPECT_EQ(options.read_timeout, 10s);
  EXPECT_EQ(options.total_timeout, 30s);
  EXPECT_EQ(options.tcp_keepalive, 10s);
  EXPECT_TRUE(options.follow_redirects);
  EXPECT_EQ(options.max_redirects, 10);
  EXPECT_FALSE(options.decompress);
  EXPECT_EQ(options.proxy, std::nullopt);

  struct Case {
    ClientSettings settings;
    std::optional<std::string> proxy;
  };
  // Both socks spellings, in either case, become socks5h, which leaves name lookup to the proxy. A
  // host that is empty or holds a space or slash gives no proxy at all rather than an error.
  const Case cases[] = {
      {settings_with_proxy(true, "http", "proxy.example", 8080), "http://proxy.example:8080"},
      {settings_with_proxy(true, "socks", "proxy.example", 1080), "socks5h://proxy.example:1080"},
      {settings_with_proxy(true, "SOCKS5", "proxy.example", 1080), "socks5h://proxy.example:1080"},
      {settings_with_proxy(true, "http", "bad host", 8080), std::nullopt},
      {settings_with_proxy(true, "http", "", 8080), std::nullopt},
      {settings_with_proxy(true, "http", "a/b", 8080), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.proxy_host);
    EXPECT_EQ(common_client_options(c.settings).proxy, c.proxy);
  }

  // A poisoned configuration: neither User-Agent nor proxy.
  auto bare = common_client_options(std::nullopt);
  EXPECT_EQ(bare.user_agent, std::nullopt);
  EXPECT_EQ(bare.proxy, std::nullopt);
  EXPECT_EQ(bare.read_timeout, 10s);
  EXPECT_EQ(bare.total_timeout, 30s);

  ClientSettings bad_version;
  // Put into a header, this line break would start a second one, so the whole User-Agent is
  // dropped and not just the part after it.
  bad_version.launcher_version = "1.0\r\nX: y";
  EXPECT_EQ(common_client_options(bad_version).user_agent, std::nullopt);
}

TEST(SharedClients, EachClientHasItsOneChange) {
  test::http::AsyncRunner runner;
  test::http::TestServer server;
  // The status tells whether a client follows redirects: 200 comes from /end, 302 is the reply of
  // /go itself.
  server.route("/go", test::http::redirect_reply(302, "/end"));
  server.route("/end", test::http::Reply{.body = "end"});
  test::http::TestProxy proxy(test::http::TestProxy::Kind::Socks5);
  auto settings = settings_with_proxy(true, "socks", "127.0.0.1", proxy.port());

  struct Case {
    SharedClientKind kind;
    bool decompress;
    std::uint16_t status;
  };
  const Case cases[] = {
      {SharedClientKind::Plain, false, 200},
      {SharedClientKind::Campus, true, 200},
      {SharedClientKind::NoRedirect, false, 302},
      {SharedClientKind::Api, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto client = build_shared_client(runner.executor(), settings, c.kind);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->options().decompress, c.decompress);
    auto status = runner.run([&]() -> asio::awaitable<std::uint16_t> {
      auto response = co_await client->send(Request::get(utils::url::Url::parse(server.url("/go")).value()));
      // A failed send becomes 0, which no row expects, so it shows up as a wrong status.
      co_return response ? response->status() : 0;
    }());
    EXPECT_EQ(status, c.status);
    // For clients that follow, the last request is the one to /end, so the header has to be sent
    // again after the redirect.
    EXPECT_EQ(server.requests().back().header("User-Agent"), "Olvex/0.9.1");
  }
  // Every client connected through the configured proxy.
  EXPECT_GE(proxy.targets().size(), 4u);
  for (const auto& target : proxy.targets()) EXPECT_EQ(target, "127.0.0.1:" + std::to_string(server.port()));

  // Set apart from the common options by https only, no redirects, 600 seconds in total instead of
  // 30, and no User-Agent. The proxy and the read time-out are the same.
  auto transfer = build_transfer_client(runner.executor(), settings);
  ASSERT_TRUE(transfer);
  EXPECT_TRUE(transfer->options().https_only);
  EXPECT_FALSE(transfer->options().follow_redirects);
  EXPECT_EQ(transfer->options().read_timeout, 10s);
  EXPECT_EQ(transfer->options().total_timeout, 600s);
  EXPECT_EQ(transfer->options().user_agent, std::nullopt);
  EXPECT_EQ(transfer->options().proxy, "socks5h://127.0.0.1:" + std::to_string(proxy.port()));
}

}  // namespace
}  // namespace olvex::tasks::net
