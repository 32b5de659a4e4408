/*
 * Runs an HttpClient against test servers inside the same process and checks both ends of each
 * exchange: what the caller gets back and what the server recorded or counted. A test first
 * registers its routes, then starts a request as a coroutine on the runner's executor, and the
 * test thread blocks until the result is there. Most of that path is shared: the fixture builds
 * the client, and exchange() folds head, body and error into one Outcome. Tests about streaming,
 * cancelling or timing drive the response by hand instead. The last few tests need no server and
 * check the redirect and header rules directly.
 */
#include "tasks/net/client.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "support/eventually.hpp"
#include "support/http/async_runner.hpp"
#include "tasks/net/body_buffers.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"

namespace olvex::tasks::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::http::AsyncRunner;
using test::http::Reply;
using test::http::TestServer;
using utils::url::Url;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

// What a test needs of one exchange: the head, the whole body or the error.
struct Outcome {
  // Stays 0 when the send itself fails. When only the body fails, the head's fields are filled and
  // error is set as well, so a test has to look at error before it trusts the rest.
  std::uint16_t status = 0;
  std::string reason;
  Headers headers;
  std::string url;
  // Empty when the client reports no length, as it does for a body it decompressed.
  std::optional<std::uint64_t> content_length;
  std::string body;
  std::optional<HttpError> error;
  std::string error_text() const { return error ? describe_http_error(*error) : "(no error)"; }
};

// The client and the request are taken by value because a coroutine keeps its parameters in its
// own frame: the caller's objects may be gone while the exchange still runs. The default limit of
// 64 << 20 is 67,108,864 bytes, more than the bodies these tests read through it.
asio::awaitable<Outcome> exchange(HttpClient client, Request request, std::size_t limit = 64 << 20) {
  Outcome out;
  auto response = co_await client.send(std::move(request));
  if (!response) {
    out.error = response.error();
    co_return out;
  }
  out.status = response->status();
  out.reason = response->reason();
  out.headers = response->headers();
  out.url = response->url().text();
  out.content_length = response->content_length();
  // The head is copied out before this wait, so a body that breaks off still leaves the status and
  // headers in the Outcome.
  auto body = co_await response->read_all(limit);
  if (!body) {
    out.error = body.error();
  } else {
    out.body = std::move(body).value();
  }
  co_return out;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Each call builds a separate client with connections of its own. A test that counts connections
  // must therefore call this once and pass copies of the result, which share them.
  HttpClient client(ClientOptions options = {}) {
    if (!options.routing) options.routing = Routing{};
    auto built = HttpClient::build(runner_.executor(), std::move(options));
    // EXPECT_TRUE does not leave the function, so a failed build is recorded with its error text
    // before value() is called on the result.
    EXPECT_TRUE(built) << (built ? "" : describe_http_error(built.error()));
    return std::move(built).value();
  }
  // Blocks the test thread until the exchange has finished on the runner, so calls made one after
  // another never overlap.
  Outcome get(HttpClient c, const std::string& url) { return runner_.run(exchange(std::move(c), Request::get(url_of(url)))); }
  Outcome run(HttpClient c, Request request, std::size_t limit = 64 << 20) {
    return runner_.run(exchange(std::move(c), std::move(request), limit));
  }

  // Members are destroyed in reverse order: the server goes first, while the runner whose executor
  // the clients were built on still exists. Clients are locals of the tests and are gone before
  // both.
  AsyncRunner runner_;
  TestServer server_;
};

TEST_F(HttpClientTest, GetsHeadAndBodyAndSendsTheClientHeaders) {
  // Routes match on the path alone. The query stays in the recorded target, which is why
  // "/hello?x=1" finds this route.
  server_.route("/hello", Reply{.body = "hello world"}.header("X-Test", "yes"));
  ClientOptions options;
  options.user_agent = "Olvex/1.2.3";
  options.default_headers.add("X-Default", "d");
  auto out = get(client(options), server_.url("/hello?x=1"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.reason, "OK");
  EXPECT_EQ(out.body, "hello world");
  EXPECT_EQ(out.headers.get("x-test"), "yes");
  EXPECT_EQ(out.content_length, 11u);
  EXPECT_EQ(out.url, server_.url("/hello?x=1"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/hello?x=1");
  EXPECT_EQ(requests[0].header("User-Agent"), "Olvex/1.2.3");
  EXPECT_EQ(requests[0].header("X-Default"), "d");
  // A client that was not asked to decompress must not offer any encoding, or a server could send
  // packed bytes that nobody unpacks.
  EXPECT_FALSE(requests[0].header("Accept-Encoding"));
}

// Sixteen lanes of 25 requests make 400 transfers, with the number under way changing all the
// time. That change is what puts the connection cache under strain; a steady number would not.
TEST_F(HttpClientTest, TransfersThatComeAndGoKeepReusingTheirConnections) {
  server_.route("/small", Reply{.body = std::string(16 * 1024, 'x')});
  HttpClient shared = client();
  constexpr int kAtOnce = 16;
  constexpr int kRounds = 25;
  // The lambda captures nothing and takes what it needs as parameters. Captures live in the
  // closure object, not in the coroutine's frame, and would be lost if the closure went away
  // before the lane ended; the constant kRounds needs no capture.
  auto lane = [](HttpClient c, std::string url) -> asio::awaitable<int> {
    int ok = 0;
    for (int i = 0; i < kRounds; ++i) {
      Outcome out = co_await exchange(c, Request::get(url_of(url)));
      if (!out.error && out.body.size() == 16 * 1024) ++ok;
    }
    co_return ok;
  };
  std::vector<std::future<int>> lanes;
  for (int i = 0; i < kAtOnce; ++i) {
    // co_spawn with use_future starts the lane and returns at once, so all sixteen are running
    // before the first get() below waits.
    lanes.push_back(asio::co_spawn(runner_.executor(), lane(shared, server_.url("/small")), asio::use_future));
  }
  int ok = 0;
  for (auto& done : lanes) ok += done.get();
  EXPECT_EQ(ok, kAtOnce * kRounds);
  // One connection per lane at most; without a fixed connection cache curl closed and reopened
  // them as the number of transfers it held went up and down.
  EXPECT_LE(server_.accepted_connections(), static_cast<std::size_t>(kAtOnce));
}

// However the client spreads transfers over its multi handles, requests one after another keep
// to one connection, a burst opens no more connections than it has transfers at once, and the
// requests after it reuse them.
TEST_F(HttpClientTest, RequestsOneAfterAnotherShareOneConnectionAndABurstOpensNoMoreThanItsSize) {
  server_.route("/small", Reply{.body = std::string(4 * 1024, 'y')});
  HttpClient shared = client();
  const std::string url = server_.url("/small");
  // An ASSERT in a lambda returns from the lambda only: it ends this loop and records the failure,
  // and the test goes on. It also requires that the lambda returns void.
  auto one_after_another = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Outcome out = get(shared, url);
      ASSERT_FALSE(out.error) << out.error_text();
      ASSERT_EQ(out.body.size(), 4u * 1024);
    }
  };
  one_after_another(20);
  EXPECT_EQ(server_.accepted_connections(), 1u);

  constexpr int kAtOnce = 8;
  for (int round = 0; round < 5; ++round) {
    std::vector<std::future<Outcome>> burst;
    for (int i = 0; i < kAtOnce; ++i) {
      burst.push_back(asio::co_spawn(runner_.executor(), exchange(shared, Request::get(url_of(url))), asio::use_future));
    }
    // The whole burst is waited for before the next round starts, so at most 8 transfers are ever
    // under way at once. That is what makes 8 the right bound after 5 rounds, or 40 requests.
    for (auto& done : burst) EXPECT_FALSE(done.get().error);
  }
  // The server counts connections since it started, so this figure includes the one from the first
  // twenty requests. If the count is unchanged after twenty more, those opened none.
  const std::size_t after_burst = server_.accepted_connections();
  EXPECT_LE(after_burst, static_cast<std::size_t>(kAtOnce));
  one_after_another(20);
  EXPECT_EQ(server_.accepted_connections(), after_burst);
}

// Counts the entries of /proc/self/fd, so it works on Linux only. Listing the directory opens a
// descriptor that is counted too, but this happens in each call alike and cancels out when two
// counts are compared.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Kept-alive connections that their server closes are closed on the client's side too, without
// waiting for a later request: hundreds of them stayed in CLOSE-WAIT after a pass of hostile
// answers.
TEST_F(HttpClientTest, ConnectionsTheServerClosesAreClosedByThePool) {
  // A server of its own, so that it can be stopped while server_ stays up for the request at the
  // end. It runs in this process, so both ends of its connections appear in the descriptor count.
  auto closing = std::make_unique<TestServer>();
  closing->route("/small", Reply{.body = "kept"});
  HttpClient shared = client();
  // Taken after the server and the client exist, so that their own descriptors are part of the
  // baseline and only the burst's connections come on top.
  const std::size_t before = open_descriptors();
  constexpr int kAtOnce = 32;
  std::vector<std::future<Outcome>> burst;
  for (int i = 0; i < kAtOnce; ++i) {
    burst.push_back(
        asio::co_spawn(runner_.executor(), exchange(shared, Request::get(url_of(closing->url("/small")))), asio::use_future));
  }
  for (auto& done : burst) ASSERT_FALSE(done.get().error);
  // The pool keeps the connections of the burst open, as it should while they are alive.
  EXPECT_GE(open_descriptors(), before + kAtOnce / 2);
  closing->stop();
  // No request is made while waiting, so the count can fall only if the client notices the closed
  // connections by itself. The comparison is <= because stopping the server may also release
  // descriptors that were in the baseline.
  EXPECT_TRUE(test::eventually([&] { return open_descriptors() <= before; }, 5s))
      << open_descriptors() << " descriptors open, " << before << " before the burst";
  closing.reset();

  // The client goes on with new connections.
  auto out = get(shared, server_.url("/small"));
  // server_ has no route for this path, hence the 404; what matters is that a fresh connection
  // works after the old ones were dropped.
  EXPECT_EQ(out.status, 404);
  EXPECT_FALSE(out.error) << out.error_text();
}

// The phrase the server sent is used when there is one, otherwise the standard phrase for the
// code, and a placeholder where none exists, as for 599. Codes from 400 read as client errors and
// those from 500 as server errors.
TEST_F(HttpClientTest, StatusErrorsCarryTheServersOwnReasonPhrase) {
  struct Case {
    int status;
    const char* reason;
    const char* text;
  };
  const Case cases[] = {
      {404, "", "HTTP status client error (404 Not Found)"},
      {404, "Not Found", "HTTP status client error (404 Not Found)"},
      {429, "Slow Down Please", "HTTP status client error (429 Slow Down Please)"},
      {503, "", "HTTP status server error (503 Service Unavailable)"},
      {599, "", "HTTP status server error (599 <unknown status code>)"},
  };
  auto c = client();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    // Routing the same path again replaces the earlier reply, which lets one path serve all the
    // cases.
    server_.route("/status", test::http::status_reply(test.status, test.reason));
    auto out = get(c, server_.url("/status"));
    ASSERT_FALSE(out.error) << out.error_text();
    // A 404 is no error to the client: it arrives as a complete response, and a caller that wants
    // an error makes one from the status.
    HttpError error = HttpError::status_error(out.status, out.reason, out.url);
    EXPECT_EQ(error.to_string(), std::string(test.text) + " for url (" + server_.url("/status") + ")");
  }
  // The URL in the text never shows credentials.
  server_.route("/secret", test::http::status_reply(401));
  // The coroutine uses its captures by reference through a temporary closure. That works because
  // run() returns only when the coroutine has ended, and the temporary lives until the end of the
  // full expression.
  auto out = runner_.run([&]() -> asio::awaitable<std::string> {
    auto response = co_await c.send(Request::get(url_of("http://user:pw@127.0.0.1:" + std::to_string(server_.port()) + "/secret")));
    co_return response->error_for_status().error().to_string();
  }());
  EXPECT_EQ(out, "HTTP status client error (401 Unauthorized) for url (" + server_.url("/secret") + ")");
}

// Both the other address and the other port count as separate servers, so the redirects that leave
// server_ need a new connection. The relative Location "chain/../final" is resolved against
// /relative and its dot segments removed, giving /final.
TEST_F(HttpClientTest, FollowsRedirectsUpToTenAndReportsTheEleventh) {
  TestServer other_host(TestServer::Options{.bind_address = "127.0.0.2"});
  TestServer other_port;
  other_host.route("/end", Reply{.body = "on 127.0.0.2"});
  other_port.route("/end", Reply{.body = "other port"});
  server_.route("/relative", test::http::redirect_reply(302, "chain/../final"));
  server_.route("/final", Reply{.body = "final"});
  server_.route("/cross-host", test::http::redirect_reply(301, other_host.url("/end")));
  server_.route("/cross-port", test::http::redirect_reply(307, other_port.url("/end")));
  server_.route("/loop", test::http::redirect_reply(302, "/loop"));
  // Makes /hop0 to /hop10 redirect to the next one. The route for /hop10 is then replaced by a
  // final answer below, which leaves exactly ten redirects from /hop0: the longest chain that is
  // followed.
  for (int i = 0; i < 11; ++i) {
    server_.route("/hop" + std::to_string(i), test::http::redirect_reply(302, "/hop" + std::to_string(i + 1)));
  }
  server_.route("/hop11", Reply{.body = "after eleven"});
  server_.route("/hop10", Reply{.body = "after ten"});

  auto c = client();
  struct Case {
    std::string path;
    std::string body;
    std::string url;
  };
  const Case cases[] = {
      {"/relative", "final", server_.url("/final")},
      {"/cross-host", "on 127.0.0.2", other_host.url("/end")},
      {"/cross-port", "other port", other_port.url("/end")},
      {"/hop0", "after ten", server_.url("/hop10")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    auto out = get(c, server_.url(test.path));
    ASSERT_FALSE(out.error) << out.error_text();
    EXPECT_EQ(out.body, test.body);
    EXPECT_EQ(out.url, test.url);
  }
  EXPECT_EQ(server_.request_count("/hop10"), 1u);

  // Now /hop10 redirects as well. Starting from /hop0 this is the eleventh redirect, so the error
  // names the URL that sent it, and /hop11 is never requested.
  server_.route("/hop10", test::http::redirect_reply(302, "/hop11"));
  auto eleven = get(c, server_.url("/hop0"));
  ASSERT_TRUE(eleven.error);
  EXPECT_EQ(describe_http_error(*eleven.error),
            "error following redirect for url (" + server_.url("/hop10") + "): too many redirects");
  EXPECT_EQ(server_.request_count("/hop11"), 0u);

  auto loop = get(c, server_.url("/loop"));
  ASSERT_TRUE(loop.error);
  EXPECT_EQ(loop.error->kind, HttpErrorKind::Redirect);
  // The first request plus ten followed redirects make 11; the redirect in the eleventh answer is
  // the one refused.
  EXPECT_EQ(server_.request_count("/loop"), 11u);
}

// A scheme other than http or https, a missing Location and status 300 each end the chain without
// an error: the caller gets the redirect response itself and can read its status and headers.
TEST_F(HttpClientTest, RedirectsThatCannotBeFollowedComeBackAsTheyAre) {
  server_.route("/ftp", test::http::redirect_reply(302, "ftp://files.example/x"));
  server_.route("/none", test::http::status_reply(302, {}, "no location"));
  server_.route("/multiple", test::http::redirect_reply(300, "/elsewhere"));
  auto c = client();
  for (const char* path : {"/ftp", "/none", "/multiple"}) {
    SCOPED_TRACE(path);
    auto out = get(c, server_.url(path));
    ASSERT_FALSE(out.error) << out.error_text();
    EXPECT_GE(out.status, 300);
    EXPECT_LE(out.status, 302);
  }
  EXPECT_EQ(server_.request_count("/elsewhere"), 0u);
}

TEST_F(HttpClientTest, ClientWithoutRedirectsAnswersTheRedirectItself) {
  server_.route("/go", test::http::redirect_reply(302, "/target"));
  ClientOptions options;
  options.follow_redirects = false;
  auto out = get(client(options), server_.url("/go"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.headers.get("Location"), "/target");
  EXPECT_EQ(server_.request_count("/target"), 0u);
}

// The same header set is sent twice, once to a redirect that stays on the host and once to one
// that leaves it. Authorization and Cookie must not reach the other host, while an ordinary header
// such as X-Keep goes along.
TEST_F(HttpClientTest, RedirectToAnotherHostDropsSecretsAndSetsReferer) {
  TestServer other(TestServer::Options{.bind_address = "127.0.0.2"});
  other.route("/end", Reply{.body = "ok"});
  server_.route("/same", test::http::redirect_reply(302, "/same-end"));
  server_.route("/same-end", Reply{.body = "ok"});
  server_.route("/away", test::http::redirect_reply(302, other.url("/end")));
  auto c = client();
  auto request = [&](const std::string& path) {
    Request r = Request::get(url_of(server_.url(path)));
    r.header("Authorization", "Bearer secret").header("Cookie", "a=b").header("X-Keep", "1");
    return r;
  };
  ASSERT_FALSE(run(c, request("/same")).error);
  // The last recorded request is the one made after the redirect. It is copied here because the
  // next run adds its own request to the same server's list.
  auto same = server_.requests().back();
  ASSERT_FALSE(run(c, request("/away")).error);
  EXPECT_EQ(same.path, "/same-end");
  EXPECT_EQ(same.header("Authorization"), "Bearer secret");
  EXPECT_EQ(same.header("Referer"), server_.url("/same"));
  auto away = other.requests().back();
  EXPECT_FALSE(away.header("Authorization"));
  EXPECT_FALSE(away.header("Cookie"));
  EXPECT_EQ(away.header("X-Keep"), "1");
  // The referer is the URL that answered with the redirect, not the one being requested.
  EXPECT_EQ(away.header("Referer"), server_.url("/away"));
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // The window bits are 15 for the largest window plus 16, which tells zlib to write a gzip header
  // and trailer instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // One deflate call with Z_FINISH needs room for the entire output. Data that does not compress
  // can grow a little, hence the extra 1024 bytes; total_out then gives the length to cut to.
  std::string out(data.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(HttpClientTest, DecompressesOnlyWhenAsked) {
  const std::string text(10000, 'z');
  const std::string packed = gzip(text);
  // The handler packs the body only for a request that offers gzip. A client that gets the plain
  // text here therefore shows that it made no such offer.
  server_.route("/packed", [&](const test::http::RecordedRequest& request) {
    Reply reply;
    auto accept = request.header("Accept-Encoding");
    if (accept && accept->find("gzip") != std::string::npos) {
      reply.body = packed;
      reply.header("Content-Encoding", "gzip");
    } else {
      reply.body = text;
    }
    return reply;
  });
  // A server that compresses unasked: the plain client leaves the bytes as they came.
  server_.route("/always-packed", Reply{.body = packed}.header("Content-Encoding", "gzip"));

  auto plain = client();
  auto out = get(plain, server_.url("/packed"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body, text);
  out = get(plain, server_.url("/always-packed"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body, packed);
  // Bytes that are passed on untouched keep the length the server announced.
  EXPECT_EQ(out.content_length, packed.size());

  ClientOptions options;
  options.decompress = true;
  auto decoding = client(options);
  out = get(decoding, server_.url("/packed"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body, text);
  // The announced length counts packed bytes, while the caller receives 10000 unpacked ones.
  // Reporting it would mislead anyone who compares it with what arrived, so no length is given.
  EXPECT_EQ(out.content_length, std::nullopt);
  EXPECT_NE(server_.requests().back().header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);

  // The head of this answer is in order, and the failure shows only when the body is unpacked. It
  // is reported as a decoding error, distinct from a body that was cut off.
  server_.route("/broken", Reply{.body = "not gzip at all"}.header("Content-Encoding", "gzip"));
  out = get(decoding, server_.url("/broken"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->to_string(), "error decoding response body for url (" + server_.url("/broken") + ")");
}

// The three framings mark the end of a body differently: by a length, by a last chunk, and by
// closing the connection. The 300000 bytes are no multiple of 7000, so the last piece of the first
// route is a short one.
TEST_F(HttpClientTest, BodiesInEveryFramingArriveWhole) {
  const std::string body = test::http::pattern_bytes(300000);
  server_.route("/length", Reply{.body = body, .piece_size = 7000});
  server_.route("/chunked", Reply{.body = body, .framing = Reply::Framing::Chunked, .piece_size = 5000});
  server_.route("/close", Reply{.body = body, .framing = Reply::Framing::CloseDelimited});
  auto c = client();
  for (const char* path : {"/length", "/chunked", "/close"}) {
    SCOPED_TRACE(path);
    auto out = get(c, server_.url(path));
    ASSERT_FALSE(out.error) << out.error_text();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 300000 bytes.
    EXPECT_TRUE(out.body == body);
  }
}

// Half of each body arrives before the cut. An orderly close looks like a normal end to the
// socket, so the client must notice that the length was not reached or that the last chunk is
// missing. A body ended by the close itself cannot show this and is not among the cases.
TEST_F(HttpClientTest, BodiesCutShortFailAsBodyErrors) {
  const std::string body = test::http::pattern_bytes(100000);
  server_.route("/fin", Reply{.body = body, .cut_after = 50000, .cut = Reply::Cut::Fin});
  server_.route("/rst", Reply{.body = body, .cut_after = 50000, .cut = Reply::Cut::Rst});
  server_.route("/chunked-fin",
                Reply{.body = body, .framing = Reply::Framing::Chunked, .cut_after = 50000, .cut = Reply::Cut::Fin});
  auto c = client();
  for (const char* path : {"/fin", "/rst", "/chunked-fin"}) {
    SCOPED_TRACE(path);
    auto out = get(c, server_.url(path));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->to_string(), "request or response body error for url (" + server_.url(path) + ")");
    EXPECT_FALSE(out.error->cause.empty());
  }
}

TEST_F(HttpClientTest, ConnectionFailuresAreSendErrorsWithTheirCause) {
  std::string url;
  {
    // The server lives only inside this block. Afterwards its port has no listener and a
    // connection to it is refused, while the URL stays well formed.
    TestServer gone;
    url = gone.url("/x");
  }
  auto out = get(client(), url);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->to_string(), "error sending request for url (" + url + ")");
  // The URL has a colon too, but none followed by a blank, so finding ": " shows that a cause was
  // added to the text.
  EXPECT_NE(describe_http_error(*out.error).find(": "), std::string::npos);
}

// A failure says that none of the request went out only when none can have: a caller that must
// not send a change twice relies on it, so every exchange the server may have seen leaves it unset.
TEST_F(HttpClientTest, AFailureSaysWhetherAnyOfTheRequestCanHaveGoneOut) {
  std::string gone_url;
  {
    TestServer gone;
    gone_url = gone.url("/x");
  }
  // The client is not told about this authority, so the handshake fails before a single byte of
  // the request is written.
  test::http::TestCertificateAuthority stranger("Unknown CA");
  TestServer untrusted(TestServer::Options{.ca = &stranger});
  untrusted.route("/x", Reply{.body = "never"});
  server_.route("/dropped", Reply{.no_answer = true});
  // The head is held back for 3 s against a read limit of 1 s. The server has read the request by
  // then, so the time-out must not count as unsent.
  server_.route("/silent", Reply{.body = "late", .head_delay = 3s});
  // A 307 keeps the method and the body. The second connection fails, but the first server has
  // already received the change, so the exchange as a whole was sent.
  server_.route("/to-gone", test::http::redirect_reply(307, gone_url));
  const auto post = [](const std::string& url) {
    Request request(std::string("POST"), url_of(url));
    request.body("{\"change\":1}");
    request.read_timeout(1s);
    return request;
  };
  Request invalid = post(server_.url("/x"));
  invalid.header("Bad Name", "v");
  struct Case {
    const char* name;
    Request request;
    bool unsent;
  };
  const Case cases[] = {
      {"nobody listens", post(gone_url), true},
      {"the certificate is refused", post(untrusted.url("/x")), true},
      {"the request cannot be made", invalid, true},
      {"read, then dropped unanswered", post(server_.url("/dropped")), false},
      {"read, then no head within the read limit", post(server_.url("/silent")), false},
      {"answered by a redirect to nobody", post(server_.url("/to-gone")), false},
  };
  auto c = client();
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    auto out = run(c, one.request);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->unsent, one.unsent) << out.error_text();
  }
  // Checked from the other side as well: the server whose certificate was refused recorded no
  // request.
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_EQ(server_.request_count("/dropped"), 1u);
}

// curl resends a request on a new connection when a reused one ends unanswered; a change the
// server may already have acted on must not reach it twice that way.
TEST_F(HttpClientTest, AChangeIsSentOnceWhereAReusedConnectionEndsUnanswered) {
  server_.route("/x", Reply{.body = "ok"});
  server_.route("/dropped", Reply{.no_answer = true});
  auto c = client();
  for (const char* method : {"POST", "PATCH"}) {
    SCOPED_TRACE(method);
    // Clears the record so that the count at the end of the pass covers this method alone.
    server_.clear_requests();
    // Leaves an idle connection in the client's cache. Without it the change would have to open a
    // new connection anyway, and the resending on a reused one could not show.
    auto first = run(c, Request::get(url_of(server_.url("/x"))));
    ASSERT_FALSE(first.error) << first.error_text();
    Request change(std::string(method), url_of(server_.url("/dropped")));
    change.body("{\"change\":1}");
    change.read_timeout(2s);
    auto out = run(c, change);
    ASSERT_TRUE(out.error);
    EXPECT_FALSE(out.error->unsent);
    // More than one here would mean the change was sent again after its connection ended without
    // an answer.
    EXPECT_EQ(server_.request_count("/dropped"), 1u);
  }
}

// header() takes any text, and the check comes when the request is sent, so the error carries the
// URL. The value with the line break would otherwise add a header line of its own to the request.
TEST_F(HttpClientTest, InvalidRequestsAreRefusedBeforeSending) {
  auto c = client();
  Request bad_name = Request::get(url_of(server_.url("/x")));
  bad_name.header("Bad Name", "v");
  Request bad_value = Request::get(url_of(server_.url("/x")));
  bad_value.header("X-Injected", "a\r\nEvil: yes");
  for (auto* request : {&bad_name, &bad_value}) {
    auto out = run(c, *request);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, HttpErrorKind::Builder);
    EXPECT_EQ(out.error->to_string(), "builder error for url (" + server_.url("/x") + ")");
  }
  EXPECT_TRUE(server_.requests().empty());

  // With https_only set, a plain http URL is refused in the same way, as a builder error.
  ClientOptions https_only;
  https_only.https_only = true;
  auto out = get(client(https_only), server_.url("/x"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, HttpErrorKind::Builder);

  // Faulty settings of the client itself are reported by build(), not by the first request: here a
  // proxy scheme that is not supported and a line break in the user agent.
  ClientOptions bad_proxy;
  bad_proxy.proxy = "ftp://127.0.0.1:1";
  bad_proxy.routing = Routing{};
  EXPECT_FALSE(HttpClient::build(runner_.executor(), bad_proxy));
  ClientOptions bad_agent;
  bad_agent.user_agent = "Olvex/\n1";
  EXPECT_FALSE(HttpClient::build(runner_.executor(), bad_agent));
}

TEST_F(HttpClientTest, SendsMethodBodyAndRange) {
  server_.route("/file", test::http::static_file("0123456789"));
  server_.route("/post", Reply{.body = "posted"});
  auto c = client();
  Request post = Request::post(url_of(server_.url("/post")));
  post.header("Content-Type", "application/json").body(R"({"a":1})");
  auto out = run(c, post);
  ASSERT_FALSE(out.error) << out.error_text();
  auto recorded = server_.requests().back();
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.body, R"({"a":1})");
  EXPECT_EQ(recorded.header("Content-Type"), "application/json");
  Request raw = Request::post(url_of(server_.url("/post")));
  raw.body("raw bytes");
  out = run(c, raw);
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(server_.requests().back().body, "raw bytes");
  // curl gives a posted body a form content type by default, so this fails if that default is not
  // removed.
  EXPECT_FALSE(server_.requests().back().header("Content-Type")) << "a raw body gets no type of the client's own";

  Request ranged = Request::get(url_of(server_.url("/file")));
  // An open range: from offset 4 of the ten bytes to the end, which leaves six.
  ranged.range_from(4);
  out = run(c, ranged);
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.status, 206);
  EXPECT_EQ(out.body, "456789");
  EXPECT_EQ(server_.requests().back().header("Range"), "bytes=4-");
  // Replaces the range set before. Both ends are inclusive, so 2 to 3 means two bytes. The request
  // can be used again because run() took a copy of it.
  ranged.range(2, 3);
  out = run(c, ranged);
  EXPECT_EQ(out.body, "23");
  EXPECT_EQ(out.headers.get("Content-Range"), "bytes 2-3/10");
}

TEST_F(HttpClientTest, ARequestCarriesNothingOfTheOnesBeforeItOnTheSameClient) {
  // One client runs every request of a page or a group; what one request set on its transfer
  // must not reach the next ones (curl's handles go from ended transfers to new ones).
  server_.route("/file", test::http::static_file("0123456789"));
  server_.route("/post", Reply{.body = "posted"});
  auto c = client();
  struct Case {
    const char* what;
    // Makes a fresh request for each use, so nothing can be carried over by the request object
    // itself, and a leak found here comes from the client.
    std::function<Request()> make;
    const char* method;
    const char* body_sent;
    std::optional<std::string> range_sent;
    std::optional<std::string> marker_sent;
    const char* body_answered;
  };
  // The order of the rows matters: a plain get follows each kind of request that sets something,
  // be it a body, a range or a different method. A setting left on the handle would show in the
  // row after it.
  const Case cases[] = {
      {"a post with a body and a header of its own",
       [&] {
         Request r = Request::post(url_of(server_.url("/post")));
         r.header("X-Marker", "one").body("payload");
         return r;
       },
       "POST", "payload", std::nullopt, "one", "posted"},
      {"a plain get", [&] { return Request::get(url_of(server_.url("/file"))); }, "GET", "", std::nullopt, std::nullopt,
       "0123456789"},
      {"a ranged get", [&] { return std::move(Request::get(url_of(server_.url("/file"))).range_from(6)); }, "GET", "",
       "bytes=6-", std::nullopt, "6789"},
      {"a head", [&] { return Request::head(url_of(server_.url("/file"))); }, "HEAD", "", std::nullopt, std::nullopt, ""},
      {"a get after the head", [&] { return Request::get(url_of(server_.url("/file"))); }, "GET", "", std::nullopt,
       std::nullopt, "0123456789"},
      {"a post without a body",
       [&] { return Request::post(url_of(server_.url("/post"))); }, "POST", "", std::nullopt, std::nullopt, "posted"},
      {"a get after the posts", [&] { return Request::get(url_of(server_.url("/file"))); }, "GET", "", std::nullopt,
       std::nullopt, "0123456789"},
      {"a patch",
       [&] {
         Request r("PATCH", url_of(server_.url("/post")));
         r.body("change");
         return r;
       },
       "PATCH", "change", std::nullopt, std::nullopt, "posted"},
      {"a get after the patch", [&] { return Request::get(url_of(server_.url("/file"))); }, "GET", "", std::nullopt,
       std::nullopt, "0123456789"},
  };
  // The second round makes the first row follow the last one, and starts with handles that have
  // served each kind of request.
  for (int round = 0; round < 2; ++round) {
    for (const Case& k : cases) {
      auto out = run(c, k.make());
      ASSERT_FALSE(out.error) << k.what << ": " << out.error_text();
      EXPECT_EQ(out.body, k.body_answered) << k.what;
      const auto recorded = server_.requests().back();
      EXPECT_EQ(recorded.method, k.method) << k.what;
      EXPECT_EQ(recorded.body, k.body_sent) << k.what;
      EXPECT_EQ(recorded.header("Range"), k.range_sent) << k.what;
      EXPECT_EQ(recorded.header("X-Marker"), k.marker_sent) << k.what;
      const std::string_view method(k.method);
      // A post announces its length even when it has no body, as zero; a get or a head must not
      // announce any.
      EXPECT_EQ(recorded.header("Content-Length").has_value(), method == "POST" || method == "PATCH") << k.what;
    }
  }
  // A change takes a connection of its own; the gets after it still share the cached ones.
  const std::size_t connections = server_.accepted_connections();
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(run(c, Request::get(url_of(server_.url("/file")))).error);
  EXPECT_EQ(server_.accepted_connections(), connections);
}

// The limit is inclusive: 5000 bytes pass a limit of 5000. With a limit of 1000 the read fails
// with a body error, and the caller gets no partial body.
TEST_F(HttpClientTest, ReadAllStopsAtItsLimit) {
  server_.route("/big", Reply{.body = std::string(5000, 'x')});
  auto out = run(client(), Request::get(url_of(server_.url("/big"))), 1000);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(describe_http_error(*out.error), "request or response body error for url (" + server_.url("/big") +
                                                 "): response body exceeds the limit of 1000 bytes");
  auto exact = run(client(), Request::get(url_of(server_.url("/big"))), 5000);
  EXPECT_FALSE(exact.error);
}

// The body of 64 MiB is far larger than what the buffers between server and reader can hold, so a
// server that keeps sending can only mean that the client reads ahead without bound.
TEST_F(HttpClientTest, SlowReaderHoldsTheServerBack) {
  const std::size_t size = 64u << 20;
  const std::string body = test::http::pattern_bytes(size);
  // Shared with the route, which adds to it from the server's side while the test reads it; hence
  // the atomic.
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  server_.route("/huge", Reply{.body = body, .sent_bytes = sent});
  auto c = client();
  bool same = runner_.run([&]() -> asio::awaitable<bool> {
    auto response = co_await c.send(Request::get(url_of(server_.url("/huge"))));
    std::string received;
    auto first = co_await response->next_chunk();
    received += **first;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(300ms);
    co_await timer.async_wait(asio::use_awaitable);
    // The first pause gives the buffers time to fill. The figure taken here is compared after a
    // second pause, so a server still sending slowly would be caught.
    std::size_t stalled_at = sent->load();
    timer.expires_after(200ms);
    co_await timer.async_wait(asio::use_awaitable);
    // Nothing more is sent while nobody reads: only the window and the socket buffers fill.
    EXPECT_EQ(sent->load(), stalled_at);
    EXPECT_LT(stalled_at, size / 2);
    for (;;) {
      auto chunk = co_await response->next_chunk();
      // Two ways out: an empty result is an error, an empty chunk inside it is the end of the
      // body. An error needs no check of its own here, since the received bytes would then differ
      // from the body.
      if (!chunk || !*chunk) break;
      received += **chunk;
    }
    co_return received == body;
  }());
  EXPECT_TRUE(same);
  EXPECT_EQ(sent->load(), size);
}

// A large body's windows are the ones its reader handed back, and none is kept once it ended.
TEST_F(HttpClientTest, ALargeBodyRefillsTheWindowsItsReaderHandsBack) {
  const std::string body = test::http::pattern_bytes(12u << 20, 9);
  server_.route("/large", Reply{.body = body});
  auto c = client();
  // The buffers that the client's responses take their windows from. The reader has to hand its
  // chunks back to this same object, or none of them could be used again.
  BodyBuffers& windows = response_body_buffers();
  std::vector<const char*> blocks;
  std::string received;
  runner_.run([&]() -> asio::awaitable<void> {
    auto response = co_await c.send(Request::get(url_of(server_.url("/large"))));
    EXPECT_TRUE(response);
    if (!response) co_return;
    for (;;) {
      auto chunk = co_await response->next_chunk();
      EXPECT_TRUE(chunk);
      if (!chunk || !*chunk) break;
      // The address is noted and the bytes are copied before the chunk is handed back, since
      // afterwards the block belongs to the buffers and may be filled again.
      blocks.push_back((**chunk).data());
      received += **chunk;
      windows.give_back(std::move(**chunk));
    }
  }());
  EXPECT_TRUE(received == body);
  // The first few windows handed back are all kept, none freed: a block seen again among them is
  // one that came back, not one the allocator happened to hand out again.
  ASSERT_GE(blocks.size(), 4u);
  // Looks at no more than eight chunks. After sorting, unique drops repeated addresses: if eight
  // chunks came in three blocks, three addresses remain and 3 < 8 holds. Eight different ones
  // would mean that no block came back.
  const std::size_t seen = std::min<std::size_t>(blocks.size(), 8);
  std::vector<const char*> first(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(seen));
  std::sort(first.begin(), first.end());
  first.erase(std::unique(first.begin(), first.end()), first.end());
  EXPECT_LT(first.size(), seen) << "the first " << seen << " chunks each came in a block of its own";
  // The response was local to the coroutine and is gone by now, so no body is arriving and no
  // window may be kept.
  EXPECT_EQ(windows.kept(), 0u);
}

// The server sends 1000 of the 100000 bytes and then stalls, so the transfer cannot end by itself:
// whatever ends it is the cancelling.
TEST_F(HttpClientTest, CancellingEndsTheTransfer) {
  server_.route("/stall", Reply{.body = std::string(100000, 'x'), .stall_after = 1000});
  auto c = client();
  std::string text = runner_.run([&]() -> asio::awaitable<std::string> {
    auto response = co_await c.send(Request::get(url_of(server_.url("/stall"))));
    auto first = co_await response->next_chunk();
    EXPECT_TRUE(first && *first);
    response->cancel();
    // The read after the cancel reports an error rather than the end of the body, so that a caller
    // cannot take the part it has for the whole.
    auto next = co_await response->next_chunk();
    co_return next ? std::string("no error") : describe_http_error(next.error());
  }());
  EXPECT_EQ(text, "request or response body error for url (" + server_.url("/stall") + "): operation cancelled");
  // The server sees the closed connection a little later, so this polls for up to 200 times 10 ms,
  // or 2 s, and stops as soon as none is left.
  for (int i = 0; i < 200 && server_.active_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_.active_connections(), 0u);

  // Dropping a response mid-body ends the connection as well.
  runner_.run([&]() -> asio::awaitable<void> {
    auto response = co_await c.send(Request::get(url_of(server_.url("/stall"))));
    // The result is dropped on purpose. The response is destroyed when the coroutine ends here,
    // with most of its body still to come.
    co_await response->next_chunk();
  }());
  for (int i = 0; i < 200 && server_.active_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_.active_connections(), 0u);

  // A timer that wins against a slow head cancels the request.
  server_.route("/slow-head", Reply{.body = "late", .head_delay = 3000ms});
  using namespace asio::experimental::awaitable_operators;
  auto started = std::chrono::steady_clock::now();
  bool timer_won = runner_.run([&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    // The || operator returns when one side completes and cancels the other. The variant's index
    // tells which one won: 0 is the request, 1 the timer.
    auto winner = co_await (c.send(Request::get(url_of(server_.url("/slow-head")))) ||
                            timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  }());
  EXPECT_TRUE(timer_won);
  // The head would take 3 s. Returning well before that shows that the cancelled send did not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
}

// The limit of 250 ms applies to each wait, not to their sum. Which error comes out depends on
// where the wait was: before the head it is a sending error, after it a body error, and timed_out
// is set in both.
TEST_F(HttpClientTest, ReadTimeoutCoversTheHeadAndEachPieceOfTheBody) {
  server_.route("/slow-head", Reply{.body = "late", .head_delay = 2000ms});
  server_.route("/stall", Reply{.body = std::string(10000, 'x'), .stall_after = 100});
  server_.route("/slow-but-steady",
                Reply{.body = std::string(5000, 'y'), .piece_size = 500, .piece_delay = 60ms});
  ClientOptions options;
  options.read_timeout = 250ms;
  auto c = client(options);

  auto out = get(c, server_.url("/slow-head"));
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.error->timed_out);
  EXPECT_EQ(describe_http_error(*out.error),
            "error sending request for url (" + server_.url("/slow-head") + "): operation timed out");

  out = get(c, server_.url("/stall"));
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.error->timed_out);
  EXPECT_EQ(describe_http_error(*out.error),
            "request or response body error for url (" + server_.url("/stall") + "): operation timed out");

  // The whole body takes longer than the limit, but no single wait does.
  out = get(c, server_.url("/slow-but-steady"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body.size(), 5000u);

  // A request's own limit wins over the client's.
  Request patient = Request::get(url_of(server_.url("/slow-head")));
  // The head takes 2 s, which the client's 250 ms would not allow, so success proves that the
  // request's 5 s were used.
  patient.read_timeout(5000ms);
  out = run(c, patient);
  EXPECT_FALSE(out.error) << out.error_text();
}

// A server that drips its answer, each byte well within the read limit, is cut off when the
// whole exchange's limit runs out; redirects do not start the limit again, and a request that
// lifts the limit (a file's download) reads on for as long as the server keeps sending.
TEST_F(HttpClientTest, WholeLimitEndsAnExchangeThatTrickles) {
  // 200 bytes, one every 20 ms, take about 4 s. Each wait is far below the read limit of 1 s, so
  // nothing but the limit on the whole exchange can end this one.
  server_.route("/drip", Reply{.body = std::string(200, 'd'), .piece_size = 1, .piece_delay = 20ms});
  // Two heads of 300 ms each: either alone fits into the 500 ms, together they need 600. The
  // request fails only if the time spent on the redirect counts.
  server_.route("/late-hop", Reply{.status = 302, .headers = {{"Location", "/late-end"}}, .head_delay = 300ms});
  server_.route("/late-end", Reply{.body = "end", .head_delay = 300ms});
  server_.route("/steady", Reply{.body = std::string(10, 's'), .piece_size = 1, .piece_delay = 20ms});
  ClientOptions options;
  options.read_timeout = 1000ms;
  options.total_timeout = 500ms;
  auto c = client(options);

  struct Case {
    std::string path;
    std::string kind;  // the error's text before " for url"
  };
  const Case cases[] = {
      {"/drip", "request or response body error"},
      {"/late-hop", "error sending request"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.path);
    const auto started = std::chrono::steady_clock::now();
    auto out = get(c, server_.url(each.path));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->timed_out);
    // For the redirect the error names /late-end, the request that was under way when the time ran
    // out, not the one the caller made.
    EXPECT_EQ(describe_http_error(*out.error),
              each.kind + " for url (" + server_.url(each.path == "/late-hop" ? "/late-end" : each.path) +
                  "): operation timed out");
    // The lower bound is a little under 500 ms to allow for the timers' precision. The upper one
    // is wide enough for a busy machine and still far from the 4 s that the whole drip takes.
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 1500ms);
  }

  // Within the limit the answer comes whole.
  auto out = get(c, server_.url("/steady"));
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body.size(), 10u);

  Request unbounded = Request::get(url_of(server_.url("/drip")));
  // Zero means no limit, not one that has already run out: the same 4 s answer now arrives
  // complete.
  unbounded.total_timeout(0ms);
  out = run(c, unbounded);
  ASSERT_FALSE(out.error) << out.error_text();
  EXPECT_EQ(out.body.size(), 200u);
}

// Transfers of one client share the watch over their read time-outs: a short limit that starts
// after a long one must still fire on time, and the long one must not fire with it.
TEST_F(HttpClientTest, ReadTimeoutsOfTransfersSideBySideEachHoldTheirOwnLimit) {
  server_.route("/slow-head", Reply{.body = "late", .head_delay = 1500ms});
  server_.route("/stall", Reply{.body = std::string(10000, 'x'), .stall_after = 100});
  ClientOptions options;
  options.read_timeout = 5000ms;
  auto c = client(options);
  using namespace asio::experimental::awaitable_operators;
  struct Both {
    Outcome patient;
    Outcome impatient;
    std::chrono::steady_clock::duration impatient_took{};
  };
  Both both = runner_.run([&]() -> asio::awaitable<Both> {
    // An awaitable does not run until it is awaited, so this line sends nothing yet; both
    // exchanges start together at the && below.
    auto patient = exchange(c, Request::get(url_of(server_.url("/slow-head"))));
    auto impatient = [&]() -> asio::awaitable<std::pair<Outcome, std::chrono::steady_clock::duration>> {
      // Starts once the patient transfer's watch is set.
      asio::steady_timer later(co_await asio::this_coro::executor, 100ms);
      co_await later.async_wait(asio::use_awaitable);
      Request request = Request::get(url_of(server_.url("/stall")));
      request.read_timeout(250ms);
      // Measured from after the initial delay of 100 ms, so the time covers this exchange alone.
      const auto started = std::chrono::steady_clock::now();
      Outcome out = co_await exchange(c, std::move(request));
      co_return std::pair{std::move(out), std::chrono::steady_clock::now() - started};
    };
    // The && operator waits for both sides. The time-out of the second comes back as a value in
    // its Outcome, not as an exception, so it does not cancel the first.
    auto [first, second] = co_await (std::move(patient) && impatient());
    co_return Both{std::move(first), std::move(second.first), second.second};
  }());
  EXPECT_FALSE(both.patient.error) << both.patient.error_text();
  EXPECT_EQ(both.patient.body, "late");
  ASSERT_TRUE(both.impatient.error);
  EXPECT_TRUE(both.impatient.error->timed_out);
  // The limit is 250 ms. If the watch slept until something happened for the other transfer, the
  // end would come with its head after about 1.5 s or at its limit of 5 s, both beyond this bound.
  EXPECT_LT(both.impatient_took, 1200ms);
}

// Relative locations are resolved against the current URL: "next" replaces "file" and drops the
// query, and "//c.example/y" takes over the scheme. No target means the response is returned as it
// is, as for 304 or for a location with raw bytes outside ASCII.
TEST(RedirectTarget, FollowsOnlyUsableLocations) {
  Url current = url_of("https://a.example/dir/file?q");
  struct Case {
    std::uint16_t status;
    std::optional<std::string> location;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {301, "/root", "https://a.example/root"},
      {302, "next", "https://a.example/dir/next"},
      {303, "http://b.example/x", "http://b.example/x"},
      {307, "//c.example/y", "https://c.example/y"},
      {308, "https://d.example/", "https://d.example/"},
      {300, "/root", std::nullopt},
      {304, "/root", std::nullopt},
      {305, "/root", std::nullopt},
      {200, "/root", std::nullopt},
      {302, std::nullopt, std::nullopt},
      {302, "ftp://files.example/x", std::nullopt},
      {302, "/caf\xC3\xA9", std::nullopt},
      {302, "https://bad host/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.value_or("(none)"));
    Headers headers;
    if (c.location) headers.add("Location", *c.location);
    auto target = redirect_target(c.status, headers, current);
    // Has to stop the test on a mismatch, because the comparison below reads the expected target
    // whenever there is an actual one.
    ASSERT_EQ(target.has_value(), c.target.has_value());
    if (target) {
      EXPECT_EQ(target->text(), *c.target);
    }
  }
}

// The user name, the password and the fragment are cut from the referer. Going from https to http
// gives none at all, since the address would then travel unencrypted; the opposite direction keeps
// it.
TEST(RedirectReferer, DropsCredentialsAndNeverLeaksHttpsToHttp) {
  EXPECT_EQ(redirect_referer(url_of("https://u:p@a.example/x#frag"), url_of("https://b.example/")),
            "https://a.example/x");
  EXPECT_EQ(redirect_referer(url_of("https://a.example/x"), url_of("http://b.example/")), std::nullopt);
  EXPECT_EQ(redirect_referer(url_of("http://a.example/x"), url_of("https://b.example/")), "http://a.example/x");
}

TEST(Headers, ValidationKeepsLineBreaksOut) {
  EXPECT_TRUE(is_valid_header_name("X-Custom_1"));
  EXPECT_FALSE(is_valid_header_name(""));
  EXPECT_FALSE(is_valid_header_name("Bad Name"));
  EXPECT_FALSE(is_valid_header_name("Bad:Name"));
  // A tab and an empty value are allowed, while CR, LF and NUL are refused, even a line feed on
  // its own. The length of the last string is explicit because it contains a NUL.
  EXPECT_TRUE(is_valid_header_value("value with\ttab"));
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_FALSE(is_valid_header_value("a\r\nb"));
  EXPECT_FALSE(is_valid_header_value("a\nb"));
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
  // Names match as a whole and in any case, so "x-authorization" does not count merely because it
  // ends like a sensitive one.
  EXPECT_TRUE(is_sensitive_header("AUTHORIZATION"));
  EXPECT_TRUE(is_sensitive_header("www-authenticate"));
  EXPECT_FALSE(is_sensitive_header("x-authorization"));
}

}  // namespace
}  // namespace olvex::tasks::net
