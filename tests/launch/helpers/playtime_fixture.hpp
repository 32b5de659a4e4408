#pragma once
// An application for the play-time tests: one instance with its file, a platform account
// ("subject" A) with a session in an account store set up as at start-up, the platform client
// itself with the platform's host routed to a loopback TLS fake (signed by the test CA),
// virtual time in manual mode, and the global log captured.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/account_state.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_map.hpp"
#include "launch/helpers/playtime_sync/playtime_queue.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "platform/app_paths.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch::test {

// Every line the global log receives from the first use on.
class GlobalLog {
 public:
  static GlobalLog& get();
  std::vector<std::string> lines_with(const std::string& part) const;
  void clear();

 private:
  GlobalLog();
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class PlaytimeFixture : public ::testing::Test {
 protected:
  static constexpr const char* kInstanceId = "0a7c1e2d-3b4f-4a5b-8c6d-7e8f9a0b1c2d";

  PlaytimeFixture();

  // The account signed in as `subject` with the session token "token-<subject>"; an empty
  // token stands for a session that can no longer be renewed.
  void sign_in(const std::string& subject, std::optional<std::string> token = std::nullopt);
  void sign_out();

  std::filesystem::path queue_file() const;
  PlaytimeQueue queue() const;
  std::filesystem::path instance_file() const;
  unsigned __int128 file_play_time() const;
  unsigned __int128 map_play_time();
  std::vector<json::Value> play_time_events() const;
  std::vector<json::Value> reports() const;

  olvex::test::http::TestCertificateAuthority ca_;
  olvex::test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
  runtime::VirtualTime time_{*shell_.runtime, runtime::VirtualTime::Mode::manual};
  instance::Instance instance_;
};

}  // namespace olvex::launch::test
