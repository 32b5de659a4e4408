// The offline player commands and the local authentication server through the launcher itself:
// `olvex invoke` and `olvex host`, the server started among the background tasks (every other
// remote address routed to a loopback fake), answering curl and openssl.

#include <gtest/gtest.h>

#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/host_driver.hpp"
#include "support/command_output.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;

int host_hold_port(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every remote address of the launcher answered by one TLS fake, so no background task reaches
// the internet.
struct HostFakes {
  test::http::TestCertificateAuthority ca;
  test::http::TestServer server{test::http::TestServer::Options{"127.0.0.1", 0, &ca, test::endpoint_host_names()}};
  std::map<std::string, std::string> env(const fs::path& dir) {
    server.route("/cdn-cgi/trace", test::http::status_reply(200, {}, "h=x\nloc=US\n"));
    return {{"OLVEX_CONNECT_TO", test::connect_every_endpoint_to(server.port()) + ",::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca.write_certificate(dir / "ca.pem").string()}};
  }
};

TEST(LocalAuthHostTest, TheOfflineCommandsAnswerThroughInvoke) {
  test::TempHome home;
  auto added = test::run_launcher({"invoke", "add_player_offline", R"({"username":"Alice","uuid":""})"}, home);
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "null\n");
  const std::string id = "Alice:OFFLINE:8b965b24-ad61-5d32-aaad-bc7b37053bb7";
  auto again = test::run_launcher({"invoke", "add_player_offline", R"({"username":"Alice","uuid":""})"}, home);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "\"DUPLICATE\"\n");
  auto preset = test::run_launcher(
      {"invoke", "update_player_skin_offline_preset", R"({"playerId":")" + id + R"(","presetRole":"alex"})"}, home);
  EXPECT_EQ(preset.exit_code, 0) << preset.err;
  auto local = test::run_launcher({"invoke", "update_player_skin_offline_local",
                                   R"({"playerId":")" + id +
                                       R"(","imagePath":"dummy","textureType":"CAPE","skinModel":"Classic"})"},
                                  home);
  EXPECT_EQ(local.exit_code, 0) << local.err;
  // No regular file, no skin: answered at once, nothing read.
  const fs::path fifo = home.root() / "skin.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
    auto refused = test::run_launcher({"invoke", "update_player_skin_offline_local",
                                       R"({"playerId":")" + id + R"(","imagePath":")" + path +
                                           R"(","textureType":"SKIN","skinModel":"default"})"},
                                      home);
    EXPECT_EQ(refused.exit_code, 1) << path << refused.err;
    EXPECT_EQ(refused.out, "\"TEXTURE_ERROR\"\n") << path;
  }
  auto listed = test::run_launcher({"invoke", "retrieve_player_list"}, home);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto players = json::parse(listed.out).value();
  ASSERT_EQ(players.as_array().size(), 1u);
  EXPECT_EQ(players.as_array()[0].find("id")->as_string(), id);
  auto invalid = test::run_launcher({"invoke", "add_player_offline", R"({"username":"B","uuid":"not-a-uuid"})"}, home);
  EXPECT_EQ(invalid.out, "\"INVALID\"\n");
}

TEST(LocalAuthHostTest, TheHostServesTheLocalServerOnTheFirstFreePort) {
  // The two first free ports the launcher would try are taken, by this test. Launchers of other
  // tests running alongside take ports from the same start and leave them again: should one of
  // the ports below the held pair come free meanwhile, the launcher rightly takes it, and that
  // run shows nothing of the held ports, so the whole selection starts over.
  test::TempHome env_home;
  HostFakes fakes;
  HostDriver::Options options;
  options.background_tasks = true;
  options.env = fakes.env(env_home.root());
  const std::string prefix = "Local Yggdrasil server listening on 127.0.0.1:";
  std::unique_ptr<HostDriver> host;
  int port = 0;
  std::uint16_t first = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    first = 18960;
    int held_a = -1;
    int held_b = -1;
    for (; first < 19900 && (held_a < 0 || held_b < 0); ++first) {
      if (held_a >= 0) ::close(held_a);
      held_a = host_hold_port(first);
      held_b = held_a >= 0 ? host_hold_port(static_cast<std::uint16_t>(first + 1)) : -1;
    }
    ASSERT_TRUE(held_a >= 0 && held_b >= 0);
    --first;

    host = std::make_unique<HostDriver>(options);
    std::optional<std::string> line;
    for (int i = 0; i < 200 && !line; ++i) {
      // The server starts after its 4096-bit key is made, slow on a loaded machine.
      auto event = host->wait_event("log://log", std::chrono::seconds(120));
      if (!event) break;
      const std::string message = event->find("payload")->find("message")->as_string();
      const auto at = message.find(prefix);
      if (at != std::string::npos) line = message.substr(at + prefix.size());
    }
    ::close(held_a);
    ::close(held_b);
    ASSERT_TRUE(line) << host->err_text();
    port = std::stoi(*line);
    // The last attempt is served whatever port it took: the skip is then left unchecked, but the
    // server's answers below still are.
    if (port >= first || attempt == 9) break;
    host->close_input();
    ASSERT_EQ(host->wait_exit(), 0) << host->err_text();
    host.reset();
  }
  ASSERT_TRUE(host);
  if (port >= first) {
    EXPECT_GE(port, first + 2) << "both held ports were skipped";
  } else {
    std::cerr << "a port below the held ones came free in every attempt; the skip is not checked\n";
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  EXPECT_EQ(test::command_output("curl -s " + base + "/status"),
            R"({"pendingAuthentication.count":0,"token.count":0,"user.count":0})");
  EXPECT_EQ(test::command_output("curl -s -o /dev/null -w '%{http_code}' -X OPTIONS " + base + "/anything"), "200");
  const auto metadata = json::parse(test::command_output("curl -s " + base + "/"));
  ASSERT_TRUE(metadata);
  const fs::path pem = env_home.root() / "key.pem";
  std::ofstream(pem) << metadata->find("signaturePublickey")->as_string();
  const std::string key_text = test::command_output("openssl pkey -pubin -in " + pem.string() + " -text -noout");
  EXPECT_NE(key_text.find("Public-Key: (4096 bit)"), std::string::npos) << key_text.substr(0, 100);
  EXPECT_NE(key_text.find("Exponent: 65537 (0x10001)"), std::string::npos);

  auto added = host->call("add_player_offline", json::Value::object({{"username", json::Value("Steve")},
                                                                     {"uuid", json::Value("")}}));
  EXPECT_TRUE(added.ok) << json::to_compact_string(added.value);
  host->close_input();
  EXPECT_EQ(host->wait_exit(), 0) << host->err_text();
}

}  // namespace
}  // namespace olvex::account
