// The launcher's bridge under a flood of connections from a program of the user's own (another
// user's are closed as they are accepted): idle ones and ones that stop half-way through their
// request head. The user's own client still connects and is answered at once.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_client.hpp"
#include "raw_socket.hpp"
#include "support/host_driver.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

TEST(BridgeFloodTest, TheOwnersClientIsAnsweredThroughThreeHundredIdleConnections) {
  olvex::test::HostDriver::Options options;
  options.command_line = std::vector<std::string>{};
  olvex::test::HostDriver desktop(options);
  ASSERT_TRUE(desktop.wait_line("Main window, to open once in a browser: ")) << desktop.err_text();
  auto descriptor = utils::read_file(desktop.home().root() / "run" / "Olvex" / "bridge.json");
  ASSERT_TRUE(descriptor);
  auto parsed = json::parse(*descriptor);
  ASSERT_TRUE(parsed);
  const auto port = static_cast<std::uint16_t>(parsed->find("port")->as_u64());
  const std::string secret = parsed->find("secret")->as_string();

  std::vector<test::RawSocket> flood;
  flood.reserve(300);
  for (int i = 0; i < 300; ++i) {
    flood.emplace_back(port);
    ASSERT_TRUE(flood.back().connected()) << "connection " << i;
    // Every other one starts a request and never finishes its head.
    if (i % 2 == 1) flood.back().send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ");
  }

  const auto start = std::chrono::steady_clock::now();
  test::WsClient owner;
  ASSERT_EQ(owner.connect(port, "/__olvex/bridge", {{"Authorization", "Bearer " + secret}}), 101u);
  owner.send(R"({"id":1,"cmd":"extract_filename","args":{"pathStr":"a/b.txt","withExt":true}})");
  std::optional<std::string> answer;
  for (int i = 0; i < 20 && !answer; ++i) {
    auto message = owner.read(std::chrono::seconds(1));
    if (!message) break;
    if (message->starts_with(R"({"id":1,)")) answer = message;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer) << "no answer under the flood";
  EXPECT_EQ(*answer, R"({"id":1,"ok":"b.txt"})");
  EXPECT_LT(took, std::chrono::seconds(1));

  flood.clear();
  desktop.send_signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0) << desktop.err_text();
}

}  // namespace
}  // namespace olvex::shell::bridge
