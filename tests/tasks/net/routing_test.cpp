/*
 * Drives clients through the three ways a connection can be sent elsewhere: connect-to entries,
 * extra CA anchors and proxies. The hosts are loopback servers under names ending in .invalid,
 * which no public DNS resolves, so a reply proves that the routing or the proxy did its work. The
 * tests look at both ends: what the client got back, and which host, SNI or target the server or
 * proxy recorded. The TLS cases share one fixture, whose CA signs the server's certificate and is
 * written to a file that clients may load.
 */
#include "tasks/net/routing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>
#include <unistd.h>

#include "tasks/net/client.hpp"
#include "support/http/async_runner.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_proxy.hpp"
#include "support/http/test_server.hpp"

namespace olvex::tasks::net {
namespace {

namespace asio = boost::asio;
using test::http::AsyncRunner;
using test::http::Reply;
using test::http::TestCertificateAuthority;
using test::http::TestProxy;
using test::http::TestServer;
using utils::url::Url;

// The error is set only when the send fails, and status then stays 0. A body that cannot be read
// leaves the status in place and the body empty, so a test that cares about the body has to
// compare it.
struct Fetched {
  std::uint16_t status = 0;
  std::string body;
  std::optional<HttpError> error;
};

// Blocks until the coroutine is done, so the references it captures stay valid throughout. The URL
// must parse, as value() is taken unchecked, and the body is read with a limit of 1 MiB.
Fetched fetch(AsyncRunner& runner, const HttpClient& client, const std::string& url) {
  return runner.run([&]() -> asio::awaitable<Fetched> {
    Fetched out;
    auto response = co_await client.send(Request::get(Url::parse(url).value()));
    if (!response) {
      out.error = response.error();
      co_return out;
    }
    out.status = response->status();
    auto body = co_await response->read_all(1 << 20);
    if (body) out.body = *body;
    co_return out;
  }());
}

TEST(Routing, ParsesTheTwoVariables) {
  // The list is split at commas, its pieces are trimmed and the empty ones dropped: the doubled
  // comma and the last one add nothing, so two entries remain. The file path is trimmed as well,
  // and blank text counts as not set.
  auto routing = parse_routing(" files.example:443:127.0.0.1:8443 ,, ::127.0.0.1:9000,", " /tmp/ca.pem ");
  EXPECT_EQ(routing.connect_to, (std::vector<std::string>{"files.example:443:127.0.0.1:8443", "::127.0.0.1:9000"}));
  EXPECT_EQ(routing.extra_ca_file, std::filesystem::path("/tmp/ca.pem"));
  EXPECT_TRUE(parse_routing(std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(parse_routing("", "  ").empty());
}

class TlsRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from overwriting or removing
    // each other's file.
    ca_file_ = std::filesystem::temp_directory_path() / ("olvex-test-ca-" + std::to_string(::getpid()) + ".pem");
    ca_.write_certificate(ca_file_);
    server_.route("/meta.json", test::http::json_reply(R"({"ok":true})"));
  }
  void TearDown() override { std::filesystem::remove(ca_file_); }

  // For routings that are expected to build; a test of a failing build calls HttpClient::build
  // itself to look at the error.
  HttpClient client(Routing routing) {
    ClientOptions options;
    options.routing = std::move(routing);
    return HttpClient::build(runner_.executor(), options).value();
  }

  AsyncRunner runner_;
  TestCertificateAuthority ca_;
  // Must stay below ca_, whose address it takes: members are constructed in this order and
  // destroyed in reverse, so the CA outlives the server.
  TestServer server_{TestServer::Options{.ca = &ca_, .names = {"files.olvex-test.invalid", "api.olvex-test.invalid"}}};
  std::filesystem::path ca_file_;
};

TEST_F(TlsRoutingTest, MadeUpHostReachesTheLoopbackServerWithItsOwnNameAndSni) {
  const std::string port = std::to_string(server_.port());
  // An entry reads host, port, target host, target port: connections for port 443 of the made-up
  // name go to the server's own port on 127.0.0.1.
  auto c = client(parse_routing("files.olvex-test.invalid:443:127.0.0.1:" + port, ca_file_.string()));
  auto out = fetch(runner_, c, "https://files.olvex-test.invalid/meta.json");
  ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"ok":true})");
  auto seen = server_.requests().back();
  // Only the connection is redirected. The Host header and SNI still come from the URL, and the
  // default port 443 is left out of Host, whereas 8443 below is kept.
  EXPECT_EQ(seen.host(), "files.olvex-test.invalid");
  EXPECT_EQ(seen.sni, "files.olvex-test.invalid");

  // An entry with an empty host and port sends every request to the one server.
  auto any = client(parse_routing("::127.0.0.1:" + port, ca_file_.string()));
  out = fetch(runner_, any, "https://api.olvex-test.invalid:8443/meta.json");
  ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  EXPECT_EQ(server_.requests().back().host(), "api.olvex-test.invalid:8443");
  EXPECT_EQ(server_.requests().back().sni, "api.olvex-test.invalid");
}

TEST_F(TlsRoutingTest, WithoutTheExtraAnchorsVerificationFails) {
  // The route is the one that works elsewhere, so the missing CA file is the only reason left for
  // a failure.
  auto c = client(parse_routing("::127.0.0.1:" + std::to_string(server_.port()), std::nullopt));
  auto out = fetch(runner_, c, "https://files.olvex-test.invalid/meta.json");
  ASSERT_TRUE(out.error);
  // The message names only the URL; the TLS reason is kept apart in cause.
  EXPECT_EQ(out.error->to_string(), "error sending request for url (https://files.olvex-test.invalid/meta.json)");
  EXPECT_FALSE(out.error->cause.empty());
  // The handshake fails before any HTTP is sent, so the server has no request to record.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TlsRoutingTest, AnchorsOfAnotherCaDoNotHelpAndABadFileFailsTheBuild) {
  TestCertificateAuthority stranger("Another CA");
  auto other_file = ca_file_.string() + ".other";
  stranger.write_certificate(other_file);
  auto c = client(parse_routing("::127.0.0.1:" + std::to_string(server_.port()), other_file));
  auto out = fetch(runner_, c, "https://files.olvex-test.invalid/meta.json");
  EXPECT_TRUE(out.error);
  std::filesystem::remove(other_file);

  // An unreadable anchor file is reported when the client is built, with the kind Builder, and not
  // at the first request.
  ClientOptions options;
  options.routing = parse_routing(std::nullopt, "/nonexistent/olvex-ca.pem");
  auto built = HttpClient::build(runner_.executor(), options);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, HttpErrorKind::Builder);
}

// The clients of a process share the parsed system anchors and each client one store for all
// its connections: that store must still refuse a peer whose name its certificate does not
// carry and a peer of another CA, whichever connections came and went before, and no client
// may trust what another client's extra anchors trust.
TEST_F(TlsRoutingTest, ASharedStoreStillChecksEveryNewPeerAndStaysWithItsClient) {
  server_.route("/small", Reply{.body = std::string(4 * 1024, 's')});
  const std::string route = "::127.0.0.1:" + std::to_string(server_.port());
  auto trusting = client(parse_routing(route, ca_file_.string()));
  // A burst and then requests one after another: several connections, then reused ones.
  std::vector<std::future<Fetched>> burst;
  for (int i = 0; i < 8; ++i) {
    // Each thread calls run on the shared runner, so run has to accept concurrent callers. The
    // futures come from std::async and wait in their destructors; burst is destroyed before
    // trusting, so even an early return leaves no thread with a dangling reference.
    burst.push_back(std::async(std::launch::async, [&] { return fetch(runner_, trusting, "https://files.olvex-test.invalid/small"); }));
  }
  for (auto& done : burst) {
    Fetched out = done.get();
    ASSERT_FALSE(out.error) << describe_http_error(*out.error);
    EXPECT_EQ(out.body.size(), 4u * 1024);
  }
  // The second name is also on the certificate but differs from the burst's host. One request at a
  // time gives the client the chance to reuse a connection.
  for (int i = 0; i < 10; ++i) {
    Fetched out = fetch(runner_, trusting, "https://api.olvex-test.invalid/small");
    ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  }
  const std::size_t served = server_.requests().size();
  // Eight from the burst and ten in sequence.
  EXPECT_EQ(served, 18u);
  // The burst may open up to eight connections, one per request. That leaves two for the ten
  // requests in sequence, so the limit holds only if those reuse connections.
  EXPECT_LE(server_.accepted_connections(), 10u);

  // The same server, CA and client, under a name its certificate does not carry.
  Fetched wrong_name = fetch(runner_, trusting, "https://other.olvex-test.invalid/small");
  ASSERT_TRUE(wrong_name.error);
  EXPECT_EQ(wrong_name.error->to_string(), "error sending request for url (https://other.olvex-test.invalid/small)");
  EXPECT_NE(wrong_name.error->cause.find("host name"), std::string::npos) << wrong_name.error->cause;

  // Clients without the extra anchors, or with another CA's, made after the trusting one.
  TestCertificateAuthority stranger("Another CA");
  auto other_file = ca_file_.string() + ".other";
  stranger.write_certificate(other_file);
  auto untrusting = client(parse_routing(route, std::nullopt));
  auto other = client(parse_routing(route, other_file));
  std::filesystem::remove(other_file);
  // Both clients use the same route as the trusting one, so they reach the same server and differ
  // only in their anchors.
  for (const HttpClient* c : {&untrusting, &other}) {
    Fetched out = fetch(runner_, *c, "https://files.olvex-test.invalid/small");
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->cause.find("certificate"), std::string::npos) << out.error->cause;
  }
  // The trusting client still is, on its pooled connections and on a new one alike.
  EXPECT_FALSE(fetch(runner_, trusting, "https://files.olvex-test.invalid/small").error);
  // The refused attempts added nothing; the one extra request is the trusting client's last fetch.
  EXPECT_EQ(server_.requests().size(), served + 1);
}

TEST(Proxy, HttpProxyCarriesPlainRequests) {
  AsyncRunner runner;
  TestServer origin;
  origin.route("/via", Reply{.body = "through the proxy"});
  TestProxy proxy(TestProxy::Kind::Http);
  ClientOptions options;
  options.proxy = proxy.url();
  options.routing = Routing{};
  auto c = HttpClient::build(runner.executor(), options).value();
  auto out = fetch(runner, c, origin.url("/via"));
  ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  EXPECT_EQ(out.body, "through the proxy");
  // The body alone would also arrive over a direct connection; the recorded target is what shows
  // that the proxy was used.
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"127.0.0.1:" + std::to_string(origin.port())}));
}

TEST(Proxy, Socks5hLetsTheProxyResolveNames) {
  AsyncRunner runner;
  TestServer origin;
  origin.route("/via", Reply{.body = "socks"});
  // Only the proxy holds the mapping from this name to 127.0.0.1. The client cannot resolve it, so
  // the fetch works only if the name is passed on unresolved.
  TestProxy proxy(TestProxy::Kind::Socks5, {{"origin.olvex-test.invalid", "127.0.0.1"}});
  ClientOptions options;
  options.proxy = proxy.url();
  options.routing = Routing{};
  auto c = HttpClient::build(runner.executor(), options).value();
  const std::string port = std::to_string(origin.port());
  auto out = fetch(runner, c, "http://origin.olvex-test.invalid:" + port + "/via");
  ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  EXPECT_EQ(out.body, "socks");
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"origin.olvex-test.invalid:" + port}));
  EXPECT_EQ(origin.requests().back().host(), "origin.olvex-test.invalid:" + port);
}

TEST(Proxy, HttpsThroughAnHttpProxyTunnels) {
  AsyncRunner runner;
  TestCertificateAuthority ca;
  TestServer origin(TestServer::Options{.ca = &ca, .names = {"secure.olvex-test.invalid"}});
  origin.route("/x", Reply{.body = "tunnelled"});
  auto ca_file = std::filesystem::temp_directory_path() / ("olvex-proxy-ca-" + std::to_string(::getpid()) + ".pem");
  ca.write_certificate(ca_file);
  TestProxy proxy(TestProxy::Kind::Http, {{"secure.olvex-test.invalid", "127.0.0.1"}});
  ClientOptions options;
  options.proxy = proxy.url();
  // No connect-to entry is given, only the CA file, so the way to the origin is found by the
  // proxy's name table alone.
  options.routing = parse_routing(std::nullopt, ca_file.string());
  auto c = HttpClient::build(runner.executor(), options).value();
  const std::string port = std::to_string(origin.port());
  auto out = fetch(runner, c, "https://secure.olvex-test.invalid:" + port + "/x");
  // Removed before the assertions, since a failed ASSERT returns from the test and would leave the
  // file behind.
  std::filesystem::remove(ca_file);
  ASSERT_FALSE(out.error) << describe_http_error(*out.error);
  EXPECT_EQ(out.body, "tunnelled");
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"secure.olvex-test.invalid:" + port}));
  // The origin saw the SNI itself, so the TLS handshake ran end to end through the tunnel and did
  // not stop at the proxy.
  EXPECT_EQ(origin.requests().back().sni, "secure.olvex-test.invalid");
}

}  // namespace
}  // namespace olvex::tasks::net
