#include "accelerator/system_proxy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "memory_desktop_proxy.hpp"
#include "platform/desktop_proxy.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::accelerator {
namespace {

using platform::DesktopProxyValues;
using olvex::test::MemoryDesktopProxy;

DesktopProxyValues user_values() {
  return {"manual", "corp.example", 3128, "corp.example", 3129, std::vector<std::string>{"*.corp"}};
}
DesktopProxyValues launcher_values() {
  return {"manual", "127.0.0.1", 17880, "127.0.0.1", 17880, loopback_bypass()};
}

class SystemProxyTest : public ::testing::Test {
 public:
  SystemProxySite site() { return {desktop_, utils::system_file_ops()}; }
  void write_record(const std::string& text) {
    std::filesystem::create_directories(record_.parent_path());
    std::ofstream(record_) << text;
  }

  olvex::test::TempDir dir_;
  std::filesystem::path record_ = dir_ / "local" / "acceleration-proxy.json";
  MemoryDesktopProxy desktop_;
};

TEST_F(SystemProxyTest, TakeOverSavesTheValuesAndRestorePutsThemBack) {
  desktop_.values = user_values();
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot) << snapshot.error().to_string();
  ASSERT_TRUE(*snapshot);
  EXPECT_EQ(desktop_.values, launcher_values());
  EXPECT_EQ(
      utils::read_file(record_).value(),
      R"({"mode":"manual","http_host":"corp.example","http_port":3128,"https_host":"corp.example","https_port":3129,"ignore_hosts":["*.corp"],"owned_server":"127.0.0.1:17880"})");
  EXPECT_FALSE(std::filesystem::exists(pending_record_path(record_)));

  ASSERT_TRUE(restore_system_proxy(site(), **snapshot));
  EXPECT_EQ(desktop_.values, user_values());
  // The restore leaves the record to its caller.
  EXPECT_TRUE(std::filesystem::exists(record_));
}

TEST_F(SystemProxyTest, TheLaunchersAddressIsBothProxiesTurnedOn) {
  struct Case {
    const char* name;
    std::function<void(DesktopProxyValues&)> change;
    bool owned;
  };
  const Case cases[] = {
      {"as written", [](DesktopProxyValues&) {}, true},
      {"mode none", [](DesktopProxyValues& v) { v.mode = "none"; }, false},
      {"mode auto", [](DesktopProxyValues& v) { v.mode = "auto"; }, false},
      {"another HTTP port", [](DesktopProxyValues& v) { v.http_port = 8080; }, false},
      {"another HTTPS host", [](DesktopProxyValues& v) { v.https_host = "corp.example"; }, false},
      {"HTTPS host missing", [](DesktopProxyValues& v) { v.https_host.reset(); }, false},
      // The bypass list is not part of the address: a host added there leaves the proxy ours.
      {"another bypass", [](DesktopProxyValues& v) { v.ignore_hosts->push_back("*.lan"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopProxyValues values = launcher_values();
    c.change(values);
    EXPECT_EQ(shows_owned_address(values, kOwnedProxyServer), c.owned);
  }
}

TEST_F(SystemProxyTest, RecoveryFromARecord) {
  const std::string full =
      R"({"owned_server":"127.0.0.1:17880","http_host":"corp.example","extra":[1],"mode":"manual","http_port":3128,"https_host":"corp.example","https_port":3129,"ignore_hosts":["*.corp"]})";
  // An older build kept the registry stand-in's values; it never changed the desktop.
  const std::string older =
      R"({"proxy_enable":0,"proxy_server":"corp.example:3128","proxy_override":"*.corp","owned_server":"127.0.0.1:17880"})";
  struct Case {
    const char* name;
    std::string record;
    DesktopProxyValues before;
    DesktopProxyValues after;
  };
  DesktopProxyValues mode_changed = launcher_values();
  mode_changed.mode = "none";
  DesktopProxyValues http_changed = launcher_values();
  http_changed.http_host = "mine.example";
  DesktopProxyValues mode_only = MemoryDesktopProxy::defaults();
  mode_only.mode = "auto";
  const Case cases[] = {
      {"still the launcher's", full, launcher_values(), user_values()},
      {"mode changed by another program", full, mode_changed, mode_changed},
      {"HTTP host changed by another program", full, http_changed, http_changed},
      {"the mode alone: the rest back to the defaults", R"({"mode":"auto","owned_server":"127.0.0.1:17880"})",
       launcher_values(), mode_only},
      {"nulls", R"( {"mode":null,"http_host":"corp.example","http_port":null,"owned_server":"127.0.0.1:17880"} )",
       launcher_values(),
       [] {
         DesktopProxyValues v = MemoryDesktopProxy::defaults();
         v.http_host = "corp.example";
         return v;
       }()},
      {"an older build's record while the desktop shows the address", older, launcher_values(), launcher_values()},
      {"an older build's record", older, user_values(), user_values()},
      {"owned_server alone", R"({"owned_server":"127.0.0.1:17880"})", launcher_values(), launcher_values()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.values = c.before;
    write_record(c.record);
    auto recovered = recover_system_proxy_from_record(site(), record_);
    ASSERT_TRUE(recovered) << recovered.error().to_string();
    EXPECT_EQ(desktop_.values, c.after);
    EXPECT_FALSE(std::filesystem::exists(record_));
  }
  // Without a record there is nothing to do.
  EXPECT_TRUE(recover_system_proxy_from_record(site(), record_));
}

TEST_F(SystemProxyTest, RefusedRecordsStayAndBlockEveryTakeOver) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"owned_server":"127.0.0.1:8080","mode":"none"})", "Invalid Olvex proxy recovery record"},
      {R"({"owned_server":"127.0.0.1:17880","owned_server":"127.0.0.1:17880"})", "duplicate field"},
      {R"({"owned_server":"127.0.0.1:17880","http_port":4294967296})", ""},
      {R"({"owned_server":"127.0.0.1:17880","http_port":"1"})", ""},
      {R"({"owned_server":"127.0.0.1:17880","ignore_hosts":"localhost"})", ""},
      {R"({"owned_server":"127.0.0.1:17880"} x)", ""},
      {R"({"mode":"manual"})", "missing field"},
  };
  desktop_.values = launcher_values();
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_record(text);
    auto recovered = recover_system_proxy_from_record(site(), record_);
    ASSERT_FALSE(recovered);
    EXPECT_NE(recovered.error().to_string().find(message), std::string::npos) << recovered.error().to_string();
    auto taken = take_over_system_proxy(site(), record_);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().to_string(), recovered.error().to_string());
    EXPECT_EQ(utils::read_file(record_).value(), text);
    EXPECT_EQ(desktop_.values, launcher_values());
  }
  EXPECT_EQ(desktop_.writes, 0u);
}

TEST_F(SystemProxyTest, AFailingWriteTakesTheValuesBack) {
  desktop_.values = user_values();
  desktop_.fail_at = 1;
  auto taken = take_over_system_proxy(site(), record_);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().raw_os_error(), EACCES);
  EXPECT_EQ(desktop_.values, user_values());
  EXPECT_EQ(desktop_.writes, 2u);
  EXPECT_FALSE(std::filesystem::exists(record_));

  // A write-back that fails too keeps the record, so the next start can still recover.
  desktop_.writes = 0;
  desktop_.sticky = true;
  ASSERT_FALSE(take_over_system_proxy(site(), record_));
  EXPECT_TRUE(std::filesystem::exists(record_));
  desktop_.fail_at = 0;
  // The launcher's values never reached the desktop: the next start finds nothing of its own.
  ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
  EXPECT_EQ(desktop_.values, user_values());
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(SystemProxyTest, ARestoreThatFailsKeepsTheRecordForTheNextStart) {
  desktop_.values = user_values();
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot && *snapshot);
  desktop_.fail_at = desktop_.writes + 1;
  desktop_.sticky = true;
  EXPECT_FALSE(restore_system_proxy(site(), **snapshot));
  EXPECT_FALSE(recover_system_proxy_from_record(site(), record_));
  EXPECT_TRUE(std::filesystem::exists(record_));
  desktop_.fail_at = 0;
  ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
  EXPECT_EQ(desktop_.values, user_values());
}

TEST_F(SystemProxyTest, ASessionWithoutTheSettingIsLeftAlone) {
  desktop_.values = user_values();
  desktop_.why = "the settings schema org.gnome.system.proxy is not installed";
  auto taken = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(taken) << taken.error().to_string();
  EXPECT_FALSE(*taken);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_EQ(desktop_.writes, 0u);

  // A record taken where the setting was: kept for a session that has it, and no error.
  write_record(R"({"mode":"none","owned_server":"127.0.0.1:17880"})");
  EXPECT_TRUE(recover_system_proxy_from_record(site(), record_));
  EXPECT_TRUE(take_over_system_proxy(site(), record_));
  EXPECT_TRUE(std::filesystem::exists(record_));
  EXPECT_EQ(desktop_.writes, 0u);
  desktop_.why.reset();
  desktop_.values = launcher_values();
  ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
  EXPECT_EQ(desktop_.values.mode, "none");
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(SystemProxyTest, StoppedAtEveryFileStepLeavesNothingToUndoWrongly) {
  // A run that counts the steps, then one stopped at each of them, as a killed process would be.
  desktop_.values = user_values();
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  auto snapshot = take_over_system_proxy({desktop_, counting}, record_);
  ASSERT_TRUE(snapshot && *snapshot);
  ASSERT_TRUE(restore_system_proxy(site(), **snapshot));
  std::filesystem::remove(record_);
  const std::size_t steps = counting.steps();
  ASSERT_GE(steps, 5u);
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    utils::StepFaultFileOps stopped(step, utils::StepFaultFileOps::Mode::Stop);
    auto taken = take_over_system_proxy({desktop_, stopped}, record_);
    // The desktop is changed only once the record is in place.
    if (!taken) {
      EXPECT_EQ(desktop_.values, user_values());
    }
    // The next start: whatever the stop left, the values are the user's and no record stays.
    ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
    EXPECT_EQ(desktop_.values, user_values());
    EXPECT_FALSE(std::filesystem::exists(record_));
    if (std::filesystem::exists(record_)) std::filesystem::remove(record_);
  }
}

}  // namespace
}  // namespace olvex::accelerator
