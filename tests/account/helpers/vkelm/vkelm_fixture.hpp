#pragma once
// The platform client's tests: an application whose platform host is routed to a loopback
// TLS fake (signed by the test CA), an account store saved as at start-up with a platform
// account ("subject" 7), its session ("at-1", "rt-1") and a player of the built-in server, the
// fake's OpenID configuration and token endpoint, virtual time for the platform's limits, and
// the global log captured.

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/account_info.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"

namespace olvex::account::helpers::vkelm::testing {

// Every log line from the first use on (the program's global logger, configured once).
class VkelmLog {
 public:
  static VkelmLog& get();
  // The message texts that contain `part`.
  std::vector<std::string> with(const std::string& part) const;
  std::vector<std::string> all() const;
  void clear();

 private:
  VkelmLog();
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

inline constexpr const char* kPlatformPlayerId = "Kelm:3RDPARTY:0f8fad5b-d9cb-469f-a165-70867728950e";

class VkelmFixture : public ::testing::Test {
 protected:
  VkelmFixture();
  ~VkelmFixture() override;

  // The store of a signed-in member: the account, the session and a platform player.
  static AccountInfo signed_in_store(const std::string& access = "at-1",
                                     const std::optional<std::string>& refresh = std::string("rt-1"));
  // Saves the store and sets it up as at start-up (once per test).
  void start_with(const AccountInfo& store);
  // Puts the store in the place of the one set up, and saves it.
  void replace_store(const AccountInfo& store);

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto joined = shell_.runtime->block_on(std::move(task));
    EXPECT_TRUE(joined) << "the task ended without its result";
    if constexpr (!std::is_void_v<T>) return std::move(joined).value();
  }

  AccountInfo stored();
  AccountInfo on_disk();
  std::size_t expiry_events() const;
  std::vector<test::http::RecordedRequest> requests_to(const std::string& path) const;
  std::string platform_url(const std::string& path) const;

  test::http::TestCertificateAuthority ca_;
  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::AppHandle handle_;
  runtime::VirtualTime time_;
};

}  // namespace olvex::account::helpers::vkelm::testing
