#pragma once
// A session bus of the test's own: a real dbus-daemon (Debian's `dbus-daemon`) listening in a
// private folder, and the fake desktop services on it (fake_desktop_bus, built beside the test
// programs), so nothing reaches the machine's own session.
//
//   olvex::test::PrivateSessionBus bus;
//   ASSERT_TRUE(bus.running()) << bus.error();
//   ASSERT_TRUE(bus.start_services({"--file-manager"}));
//   ... the code under test with DBUS_SESSION_BUS_ADDRESS = bus.address() ...
//   bus.calls()   // each call the services received, parsed, in order
//
// The daemon and the services are killed when it goes, and the folder removed.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool running() const { return !address_.empty(); }
  const std::string& error() const { return error_; }
  // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  std::map<std::string, std::string> environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

  // Starts fake_desktop_bus with `flags` (--file-manager, --notifications, --silent) and waits
  // until it holds its names; false (with error()) when it does not.
  bool start_services(const std::vector<std::string>& flags);
  // Every call the services recorded so far, one JSON object each.
  std::vector<json::Value> calls() const;
  // Waits until at least `count` calls are recorded, then answers calls().
  std::vector<json::Value> wait_calls(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  TempDir dir_{"olvex-bus"};
  pid_t daemon_ = -1;
  std::vector<pid_t> services_;
  std::string address_;
  std::string error_;
};

}  // namespace olvex::test
