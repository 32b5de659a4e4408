/*
 * Drives a running bridge from outside over local connections: HTTP requests, WebSocket clients
 * and raw sockets. The fixture runs an App's loop on a thread of its own and starts a bridge for
 * it, so a call travels from the socket through the bridge and the app to test_commands, and its
 * answer comes back the same way. Native clients show the bridge's secret as a bearer token, while
 * pages trade a one-time ticket for a session cookie and must also send their origin. The tests
 * tell refusals apart by status: 401 for credentials, 403 for a foreign or missing origin or host,
 * 404 for an unknown page or window.
 */
#include "shell/bridge/bridge_server.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "bridge_client.hpp"
#include "raw_socket.hpp"
#include "shell/app.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge/sessions.hpp"
#include "shell/channel.hpp"
#include "shell/bridge/../shell_test_app.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

using test::Headers;
using test::http_get;
using test::WsClient;

// Spells the caller kind out, so that whoami can report it as JSON. The switch has no default; the
// return after it serves values outside the enumeration.
std::string caller_name(CallerKind kind) {
  switch (kind) {
    case CallerKind::AppPage:
      return "page";
    case CallerKind::RemotePage:
      return "remote";
    case CallerKind::CommandLine:
      return "command-line";
  }
  return "?";
}

// The test commands: "echo" answers its arguments, "whoami" the caller as the shell saw it,
// "announce" emits an event to every window and then one to the window named in "to".
bool test_commands(AppHandle& app, Invocation& call, Responder& responder) {
  // Returning true means the command was taken and its responder used; false at the end leaves the
  // responder untouched, and the client is told that the command was not found.
  if (call.command == "echo") {
    // Moves the responder into a temporary that is resolved at once, so a call is answered a
    // single time and the moved-from argument is not used again.
    Responder(std::move(responder)).resolve(call.payload);
    return true;
  }
  if (call.command == "whoami") {
    Responder(std::move(responder))
        .resolve(json::Value::object({{"window", call.window_label}, {"caller", caller_name(call.access.caller)}}));
    return true;
  }
  if (call.command == "announce") {
    app.emit("to-all", json::Value(1));
    // The second event is optional: without "to", or with a "to" that is not text, just the event
    // for all windows goes out.
    if (const json::Value* to = call.payload.find("to"); to && to->is_string())
      app.emit_to(to->as_string(), "to-one", json::Value(to->as_string()));
    // Answers after emitting, yet the caller may receive answer and event in either order, which
    // the event test allows for.
    Responder(std::move(responder)).resolve(nullptr);
    return true;
  }
  return false;
}

class BridgeServerTest : public ::testing::Test {
 protected:
  // The order counts: the app is built first, its handle is taken before the loop thread starts
  // using the app, and the bridge comes last because its host needs that handle.
  void SetUp() override {
    Builder builder;
    builder.invoke_handler(test_commands);
    app_.emplace(shell_.build(builder));
    handle_.emplace(app_->handle());
    // run blocks until an exit is requested, so it gets its own thread and leaves the test body
    // free to act as the client.
    loop_ = std::thread([this] { app_->run({}); });
    auto started = Bridge::start(*shell_.runtime, host_for(*handle_));
    ASSERT_TRUE(started) << started.error();
    bridge_ = std::move(started).value();
    port_ = bridge_->port();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at its assertion, and then there is no bridge to stop.
    if (bridge_) bridge_->stop();
    // The loop has to be told to end before the join, or the join would wait for ever. Without the
    // join, destroying a running std::thread would end the process.
    handle_->request_exit();
    loop_.join();
  }

  std::string bearer() const { return "Bearer " + bridge_->secret().reveal(); }
  std::string origin() const { return bridge_->origin(); }

  // Opens the window's page address and answers the session cookie it set ("name=value").
  std::string open_page(const std::string& label) {
    auto url = bridge_->page_url(label);
    EXPECT_TRUE(url) << (url ? "" : url.error());
    // Cuts the origin off the front and keeps path and query, since http_get takes a target such
    // as "/?window=main&ticket=...".
    const std::string target = url->substr(origin().size());
    auto reply = http_get(port_, target);
    EXPECT_EQ(reply.status, 303u);
    const std::string cookie = reply.header("Set-Cookie");
    // Keeps what a browser would send back: "name=abc; HttpOnly; SameSite=Strict" becomes
    // "name=abc".
    return cookie.substr(0, cookie.find(';'));
  }

  static json::Value parsed(const std::optional<std::string>& text) {
    EXPECT_TRUE(text) << "no message";
    if (!text) return {};
    auto value = json::parse(*text);
    EXPECT_TRUE(value) << *text;
    return value ? *value : json::Value();
  }

  // Members are destroyed from the last to the first, so the bridge goes before the handle and the
  // app, and the shell they were built on goes last.
  shell::test::TestShell shell_;
  std::optional<App> app_;
  std::optional<AppHandle> handle_;
  std::thread loop_;
  std::unique_ptr<Bridge> bridge_;
  std::uint16_t port_ = 0;
};

TEST_F(BridgeServerTest, RequestsWithoutTheSecretOrASessionAreRefused) {
  EXPECT_EQ(http_get(port_, "/").status, 401u);
  EXPECT_EQ(http_get(port_, "/olvex-bridge.js").status, 401u);
  EXPECT_EQ(http_get(port_, "/", {{"Authorization", "Bearer 00"}}).status, 401u);
  // The right secret in the wrong place: a session cookie has to hold a session's value, and the
  // bridge's secret is none.
  EXPECT_EQ(http_get(port_, "/", {{"Cookie", session_cookie_name("main") + "=" + bridge_->secret().reveal()}}).status,
            401u);
  // The secret opens pages for native clients, but a made-up ticket does not.
  EXPECT_EQ(http_get(port_, "/", {{"Authorization", bearer()}}).status, 200u);
  EXPECT_EQ(http_get(port_, "/?window=main&ticket=abc").status, 401u);

  // Neither a native client's secret nor a page's origin and session.
  WsClient no_credentials;
  // With neither a token nor an origin the request fits no kind of client and gets 403. The two
  // below do claim a kind, but their proof is wrong or missing, which gives 401.
  EXPECT_EQ(no_credentials.connect(port_, "/__olvex/bridge"), 403u);
  WsClient wrong_secret;
  EXPECT_EQ(wrong_secret.connect(port_, "/__olvex/bridge", {{"Authorization", "Bearer " + std::string(64, '0')}}), 401u);
  WsClient page_without_session;
  EXPECT_EQ(page_without_session.connect(port_, "/__olvex/bridge?window=main", {{"Origin", origin()}}), 401u);
}

TEST_F(BridgeServerTest, AForeignHostIsRefusedEvenWithTheSecret) {
  // A foreign name with the right port, the right address with a wrong port, and an empty value,
  // which makes the client leave the header out.
  for (const std::string& host : {"evil.example:" + std::to_string(port_), std::string("127.0.0.1:1"), std::string()}) {
    EXPECT_EQ(http_get(port_, "/", {{"Host", host}, {"Authorization", bearer()}}).status, 403u) << host;
  }
  // "localhost" with the bridge's port is the second accepted name for it.
  EXPECT_EQ(http_get(port_, "/", {{"Host", "localhost:" + std::to_string(port_)}, {"Authorization", bearer()}}).status,
            200u);
  WsClient socket;
  // The host check covers the socket handshake as well as plain requests, again in spite of a
  // valid secret.
  EXPECT_EQ(socket.connect(port_, "/__olvex/bridge", {{"Host", "evil.example"}, {"Authorization", bearer()}}), 403u);
}

TEST_F(BridgeServerTest, ConnectionsFromAnotherOriginAreRefused) {
  const std::string cookie = open_page("main");
  WsClient foreign;
  // The cookie is valid here, so the origin alone causes the refusal.
  EXPECT_EQ(foreign.connect(port_, "/__olvex/bridge?window=main", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}),
            403u);
  // A page's connection always carries its origin; one without is no page of ours.
  WsClient no_origin;
  EXPECT_EQ(no_origin.connect(port_, "/__olvex/bridge?window=main", {{"Cookie", cookie}}), 403u);
  WsClient secret_from_page;
  // A native client sends no origin. One that shows the secret together with an origin is turned
  // away, even if that origin is "null".
  EXPECT_EQ(secret_from_page.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}, {"Origin", "null"}}), 403u);
  // Plain page requests may come without an origin, but a foreign one is refused there too.
  EXPECT_EQ(http_get(port_, "/", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}).status, 403u);

  WsClient own;
  EXPECT_EQ(own.connect(port_, "/__olvex/bridge?window=main", {{"Cookie", cookie}, {"Origin", origin()}}), 101u);
}

TEST_F(BridgeServerTest, APageAddressWorksOnceAndLeavesASessionCookie) {
  auto url = bridge_->page_url("tray_popup");
  ASSERT_TRUE(url);
  // The path comes from the window's definition and the query names its label, hence "/tray-popup"
  // with a hyphen but "tray_popup" with an underscore.
  ASSERT_TRUE(url->starts_with(origin() + "/tray-popup?window=tray_popup&ticket="));
  const std::string target = url->substr(origin().size());

  auto first = http_get(port_, target);
  ASSERT_EQ(first.status, 303u);
  // The redirect drops the ticket from the address, so the page is shown under one that can be
  // reloaded.
  EXPECT_EQ(first.header("Location"), "/tray-popup?window=tray_popup");
  const std::string set_cookie = first.header("Set-Cookie");
  EXPECT_TRUE(set_cookie.starts_with(session_cookie_name("tray_popup") + "=")) << set_cookie;
  EXPECT_NE(set_cookie.find("; HttpOnly; SameSite=Strict"), std::string::npos);
  // The cookie must carry a value of its own; with the secret in it, a page could act as a native
  // client.
  EXPECT_EQ(set_cookie.find(bridge_->secret().reveal()), std::string::npos);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  // The ticket is spent; the page's own reload with its cookie is sent on.
  EXPECT_EQ(http_get(port_, target).status, 401u);
  // The session decides here, not the spent ticket: without the cookie the same address has just
  // been answered with 401.
  EXPECT_EQ(http_get(port_, target, {{"Cookie", cookie}}).status, 303u);

  // Offers both encodings. The answer is "br", and its body equals the embedded bytes, so the
  // stored page is sent as it is without being packed again.
  auto packed = http_get(port_, "/tray-popup?window=tray_popup", {{"Cookie", cookie}, {"Accept-Encoding", "gzip, br"}});
  ASSERT_EQ(packed.status, 200u);
  EXPECT_EQ(packed.header("Content-Encoding"), "br");
  EXPECT_EQ(packed.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(packed.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  const PageTable embedded = PageTable::embedded();
  const PageAsset* stored = embedded.find("/tray-popup");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(packed.message.body(), std::string(stored->bytes));

  // Without Accept-Encoding the same page has to arrive unpacked, which the readable markup in the
  // body shows.
  auto plain = http_get(port_, "/tray-popup", {{"Cookie", cookie}});
  ASSERT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.header("Content-Encoding"), "");
  EXPECT_NE(plain.message.body().find("data-page=\"tray-popup\""), std::string::npos);

  // HEAD gets the status of a GET but no body.
  auto head = http_get(port_, "/olvex-bridge.js", {{"Cookie", cookie}}, test::http::verb::head);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.message.body(), "");
  EXPECT_EQ(http_get(port_, "/no-such-page", {{"Cookie", cookie}}).status, 404u);
  EXPECT_EQ(http_get(port_, "/", {{"Cookie", cookie}}, test::http::verb::post).status, 405u);

  // A label without a window definition gets no page address, and so no ticket either.
  EXPECT_FALSE(bridge_->page_url("no_such_window"));
}

TEST_F(BridgeServerTest, CallsMadeOverTheSocketAreAnsweredWithTheCallersId) {
  WsClient client;
  ASSERT_EQ(client.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}}), 101u);
  client.send(R"({"id":1,"cmd":"echo","args":{"b":2,"a":[1,"x"]}})");
  // The answer keeps the argument order "b" before "a"; sorting the keys on the way would fail
  // here.
  EXPECT_EQ(client.read(), R"({"id":1,"ok":{"b":2,"a":[1,"x"]}})");
  client.send(R"({"id":"two","cmd":"whoami"})");
  // An id may be text and comes back as text. "args" may be left out, and an address that names no
  // window speaks for "main".
  EXPECT_EQ(client.read(), R"({"id":"two","ok":{"window":"main","caller":"command-line"}})");
  client.send(R"({"id":3,"cmd":"no_such_command","args":{}})");
  EXPECT_EQ(client.read(), R"({"id":3,"err":"Command no_such_command not found"})");
  client.send("{");
  // No id could be read from the broken text, so the answer carries null. The connection stays
  // open and gets an answer, not a close.
  EXPECT_EQ(client.read(), R"({"id":null,"err":"malformed request: EOF while parsing an object at line 1 column 1"})");

  WsClient unknown_window;
  EXPECT_EQ(unknown_window.connect(port_, "/__olvex/bridge?window=nope", {{"Authorization", bearer()}}), 404u);
}

// A native client calls from the window its address names, and the access table decides its
// shell commands by that window: the tray pop-up may close its window but not read files.
TEST_F(BridgeServerTest, ANativeClientsShellCommandsAreDecidedByItsWindow) {
  WsClient popup;
  ASSERT_EQ(popup.connect(port_, "/__olvex/bridge?window=tray_popup", {{"Authorization", bearer()}}), 101u);
  popup.send(R"({"id":1,"cmd":"plugin:fs|read_file","args":{"path":"/etc/hostname"}})");
  // "not allowed by ACL" comes from the access table. The commands that end in "not found" passed
  // that table and merely have no plugin here, so the two texts tell refusal from admission.
  EXPECT_EQ(popup.read(), R"({"id":1,"err":"Command plugin:fs|read_file not allowed by ACL"})");
  // Admitted; no plugin of this build serves it.
  popup.send(R"({"id":2,"cmd":"plugin:window|close","args":{}})");
  EXPECT_EQ(popup.read(), R"({"id":2,"err":"Command plugin:window|close not found"})");
  popup.send(R"({"id":3,"cmd":"whoami"})");
  EXPECT_EQ(popup.read(), R"({"id":3,"ok":{"window":"tray_popup","caller":"command-line"}})");

  WsClient main;
  ASSERT_EQ(main.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}}), 101u);
  main.send(R"({"id":1,"cmd":"plugin:fs|read_file","args":{}})");
  // The same command as the pop-up's first call, now admitted, since this client speaks for
  // "main".
  EXPECT_EQ(main.read(), R"({"id":1,"err":"Command plugin:fs|read_file not found"})");
  main.send(R"({"id":2,"cmd":"plugin:fs|write_text_file","args":{}})");
  // Admission goes by the single command: "main" may read files this way but not write text files.
  EXPECT_EQ(main.read(), R"({"id":2,"err":"Command plugin:fs|write_text_file not allowed by ACL"})");
}

TEST_F(BridgeServerTest, APagesSocketSpeaksForTheWindowItsSessionWasMadeFor) {
  const std::string cookie = open_page("tray_popup");
  WsClient page;
  ASSERT_EQ(page.connect(port_, "/__olvex/bridge?window=tray_popup", {{"Cookie", cookie}, {"Origin", origin()}}), 101u);
  page.send(R"({"id":1,"cmd":"whoami"})");
  EXPECT_EQ(page.read(), R"({"id":1,"ok":{"window":"tray_popup","caller":"page"}})");

  // The tray pop-up's session opens nothing for another window.
  WsClient other;
  // The origin is right and the cookie is valid for its own window, so 401 shows that sessions are
  // checked per window.
  EXPECT_EQ(other.connect(port_, "/__olvex/bridge?window=main", {{"Cookie", cookie}, {"Origin", origin()}}), 401u);
}

TEST_F(BridgeServerTest, EventsAndChannelMessagesReachTheWindowsTheyAreMeantFor) {
  WsClient main;
  ASSERT_EQ(main.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}}), 101u);
  const std::string cookie = open_page("tray_popup");
  WsClient popup;
  ASSERT_EQ(popup.connect(port_, "/__olvex/bridge?window=tray_popup", {{"Cookie", cookie}, {"Origin", origin()}}), 101u);

  main.send(R"({"id":1,"cmd":"announce","args":{"to":"tray_popup"}})");
  std::vector<std::string> main_got;
  for (int i = 0; i < 2; ++i) main_got.push_back(main.read().value_or(""));
  // The answer and the event may arrive in either order. Sorting fixes it, as {"event" comes
  // before {"id".
  std::sort(main_got.begin(), main_got.end());
  EXPECT_EQ(main_got, (std::vector<std::string>{R"({"event":"to-all","target":null,"payload":1})",
                                                R"({"id":1,"ok":null})"}));
  // The pop-up made no call, so it receives just the events, in the order in which they were
  // emitted.
  EXPECT_EQ(popup.read(), R"({"event":"to-all","target":null,"payload":1})");
  EXPECT_EQ(popup.read(), R"({"event":"to-one","target":"tray_popup","payload":"tray_popup"})");
  // Waits a short while to see that the event meant for the pop-up does not reach "main" as well.
  EXPECT_EQ(main.read(std::chrono::milliseconds(300)), std::nullopt);

  // The message names the channel number and the window it is bound to, and numbering starts at 0
  // for a new channel.
  Channel channel(*handle_, 5, "tray_popup");
  channel.send(json::Value("step"));
  EXPECT_EQ(popup.read(), R"({"channel":5,"window":"tray_popup","index":0,"payload":"step"})");
}

// What is not an HTTP/1.1 request, or names its host twice, gets a 400 before the connection
// ends; the second Host line may not ride behind a first that names the bridge.
TEST_F(BridgeServerTest, BadRequestsAreAnsweredWithA400) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string auth = "Authorization: " + bearer() + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    // True where the request cannot be parsed: the bridge then has to announce the close itself.
    // The two Host cases ask for the close in their own request, so that read_all comes to an end.
    bool closes;
  };
  const std::vector<Case> cases = {
      {"a broken request line", "GET\x01/ HTTP/1.1\r\n" + host + "\r\n", true},
      {"a header without a colon", "GET / HTTP/1.1\r\n" + host + "Broken header\r\n\r\n", true},
      {"two Host lines", "GET / HTTP/1.1\r\n" + host + auth + "Host: evil.example\r\nConnection: close\r\n\r\n", false},
      {"two Host lines, the foreign first",
       "GET / HTTP/1.1\r\nHost: evil.example\r\n" + host + auth + "Connection: close\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    // A raw socket is needed because an ordinary HTTP client would not send such requests.
    test::RawSocket socket(port_);
    ASSERT_TRUE(socket.connected());
    socket.send(c.request);
    const std::string answer = socket.read_all();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.name << ": " << answer.substr(0, 200);
    if (c.closes) {
      EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name << ": " << answer;
    }
  }
}

TEST_F(BridgeServerTest, OversizedRequestsAreAnsweredAndTheConnectionClosed) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
  };
  // The chunk size 186a0 is hexadecimal for 100000. That case carries no credentials and still
  // gets 413, so its size is judged before its right to be served.
  const std::vector<Case> cases = {
      {"a 20 KB head", "GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string(20'000, 'p') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"a 100 KB body", "POST / HTTP/1.1\r\n" + host + "Authorization: " + bearer() +
                            "\r\nContent-Length: 100000\r\n\r\n" + std::string(100'000, 'b'),
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"a 100 KB chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n186a0\r\n" +
                                    std::string(100'000, 'c') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n"},
  };
  for (const Case& c : cases) {
    test::RawSocket socket(port_);
    ASSERT_TRUE(socket.connected());
    socket.send(c.request);
    // The answer comes, and then the end of the connection.
    const std::string answer = socket.read_all();
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.name << ": " << answer.substr(0, 200);
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name << ": " << answer;
  }
  // Just under the limits is served.
  test::RawSocket fits(port_);
  // 15000 bytes of padding plus the other headers stay within the head limit, while the 20000
  // above went past it. The request asks for the close so that read_all can return.
  fits.send("GET / HTTP/1.1\r\n" + host + "Authorization: " + bearer() + "\r\nX-Pad: " + std::string(15'000, 'p') +
            "\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(fits.read_all().starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(BridgeServerTest, ConnectionsWithoutCredentialsHaveLittleTimeAndTheOldestGiveWay) {
  // A second bridge with small limits runs beside the fixture's own, on its own port and with its
  // own secret, so the short times do not disturb anything else.
  BridgeOptions options;
  options.head_timeout = std::chrono::milliseconds(300);
  options.max_waiting_connections = 2;
  options.max_authenticated_connections = 1;
  auto started = Bridge::start(*shell_.runtime, host_for(*handle_), options);
  ASSERT_TRUE(started) << started.error();
  const std::uint16_t port = (*started)->port();
  const std::string bearer = "Bearer " + (*started)->secret().reveal();

  // Silent: closed once its short time is up, with nothing said.
  test::RawSocket silent(port);
  // The five seconds are just an upper bound for the test; the bridge should close after about 300
  // ms.
  EXPECT_EQ(silent.read_all(std::chrono::seconds(5)), "");
  EXPECT_TRUE(silent.peer_closed());

  // Three waiting at once where two may: the oldest is closed for the newest.
  test::RawSocket first(port);
  test::RawSocket second(port);
  test::RawSocket third(port);
  // The wait of 200 ms is shorter than the head timeout of 300 ms, so a close seen within it comes
  // from the limit of two and not from the clock.
  EXPECT_EQ(first.read_all(std::chrono::milliseconds(200)), "");
  EXPECT_TRUE(first.peer_closed());
  // A brief read gives a close the chance to show; the newest connection must still be open after
  // it.
  third.read_all(std::chrono::milliseconds(50));
  EXPECT_FALSE(third.peer_closed());
  // The newest is heard, and with credentials takes the one place kept for them.
  WsClient owner;
  ASSERT_EQ(owner.connect(port, "/__olvex/bridge", {{"Authorization", bearer}}), 101u);
  owner.send(R"({"id":1,"cmd":"echo","args":{}})");
  EXPECT_EQ(owner.read(), R"({"id":1,"ok":{}})");
  // An authenticated connection outlives the short time of waiting ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The pause of 500 ms is longer than the 300 ms head timeout, so the connection would be gone by
  // now if that limit still applied to it.
  owner.send(R"({"id":2,"cmd":"echo","args":{}})");
  EXPECT_EQ(owner.read(), R"({"id":2,"ok":{}})");
  // That place is taken: a second client with credentials is told so.
  EXPECT_EQ(http_get(port, "/", {{"Authorization", bearer}}).status, 503u);
  (*started)->stop();
}

TEST_F(BridgeServerTest, StoppingClosesEveryConnection) {
  WsClient client;
  ASSERT_EQ(client.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}}), 101u);
  bridge_->stop();
  // read gives nothing both on a close and when time runs out, so the limit keeps a missed close
  // from stalling the test for long.
  EXPECT_EQ(client.read(std::chrono::seconds(5)), std::nullopt);
  WsClient late;
  // 0 is no HTTP status: the handshake got no answer at all, since a stopped bridge no longer
  // listens.
  EXPECT_EQ(late.connect(port_, "/__olvex/bridge", {{"Authorization", bearer()}}), 0u);
  // The fixture's TearDown stops the bridge once more after this, so repeated stops have to work
  // in every test that ends this way.
  bridge_->stop();  // once is enough; again is harmless
}

}  // namespace
}  // namespace olvex::shell::bridge
