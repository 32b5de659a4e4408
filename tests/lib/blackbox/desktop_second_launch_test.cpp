// A second launch of the desktop launcher hands its deep link to the one already running and
// ends; the running launcher sends the link to its pages.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/bridge/bridge_client.hpp"
#include "support/host_driver.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;

// Starts a desktop launcher, joins its bridge as a page would, and runs a second launcher in the
// same home with a link as its argument. The bridge's address and secret come from the descriptor
// file, which is read after the launcher has printed its window line.
TEST(DesktopSecondLaunchTest, ForwardsItsDeepLinkToTheRunningLauncherAndEnds) {
  HostDriver::Options options;
  options.command_line = std::vector<std::string>{};
  options.env = {{"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  HostDriver desktop(options);
  ASSERT_TRUE(desktop.wait_line("Main window, to open once in a browser: ")) << desktop.err_text();

  auto descriptor = utils::read_file(desktop.home().root() / "run" / "Olvex" / "bridge.json");
  ASSERT_TRUE(descriptor);
  auto parsed = json::parse(*descriptor);
  ASSERT_TRUE(parsed);
  const std::string origin = parsed->find("origin")->as_string();
  const std::string secret = parsed->find("secret")->as_string();
  // The last colon is the one before the port, past the one in the scheme: an origin ending in
  // ":4321" gives 4321.
  const auto port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  shell::bridge::test::WsClient client;
  // Status 101 is the switch to WebSocket. The client joins before the second launch so that it is
  // there when the link is sent.
  ASSERT_EQ(client.connect(port, "/__olvex/bridge", {{"Authorization", "Bearer " + secret}}), 101u);

  auto second = test::run_launcher({"olvex://instance/launch?id=abc"}, desktop.home(), options.env);
  EXPECT_EQ(second.exit_code, 0) << second.err;

  bool forwarded = false;
  // Other messages may come first, so up to 20 are read; five seconds of silence end the wait
  // early.
  for (int i = 0; i < 20 && !forwarded; ++i) {
    auto message = client.read(std::chrono::seconds(5));
    if (!message) break;
    forwarded = message->find("deep-link://new-url") != std::string::npos &&
                message->find("olvex://instance/launch?id=abc") != std::string::npos;
  }
  EXPECT_TRUE(forwarded);
  EXPECT_TRUE(desktop.running());

  desktop.send_signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0) << desktop.err_text();
}

}  // namespace
}  // namespace olvex::lib
