#include "accelerator/system_proxy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/user_registry.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::accelerator {
namespace {

using platform::RegistryValue;
using platform::RegistryValueKind;

class CountingNotifier final : public ProxySettingsNotifier {
 public:
  void settings_changed() override { ++calls; }
  int calls = 0;
};

// The stand-in whose N-th change (set or delete, counting from 1) fails.
class FailingRegistry final : public platform::UserRegistry {
 public:
  explicit FailingRegistry(platform::UserRegistry& inner) : inner_(inner) {}
  std::size_t fail_at = 0;
  // Every change from fail_at on fails, not just that one.
  bool sticky = false;
  std::size_t changes = 0;

  bool fails() { return ++changes == fail_at || (sticky && fail_at != 0 && changes > fail_at); }

  bool key_exists(std::string_view key) const override { return inner_.key_exists(key); }
  utils::Result<void, utils::IoError> create_key(std::string_view key) override { return inner_.create_key(key); }
  std::optional<RegistryValue> get_value(std::string_view key, std::string_view name) const override {
    return inner_.get_value(key, name);
  }
  utils::Result<void, utils::IoError> set_value(std::string_view key, std::string_view name,
                                                RegistryValue value) override {
    if (fails()) return utils::fail(utils::IoError::from_errno(EACCES));
    return inner_.set_value(key, name, std::move(value));
  }
  utils::Result<bool, utils::IoError> delete_value(std::string_view key, std::string_view name) override {
    if (fails()) return utils::fail(utils::IoError::from_errno(EACCES));
    return inner_.delete_value(key, name);
  }
  utils::Result<bool, utils::IoError> delete_key_tree(std::string_view key) override {
    return inner_.delete_key_tree(key);
  }

 private:
  platform::UserRegistry& inner_;
};

class SystemProxyTest : public ::testing::Test {
 public:
  void SetUp() override {
    registry_ = platform::FileUserRegistry::open(dir_ / "user-registry.txt").value();
    record_ = dir_ / "local" / "acceleration-proxy.json";
  }
  SystemProxySite site() { return {*registry_, utils::system_file_ops(), notifier_}; }
  std::optional<RegistryValue> value(std::string_view name) { return registry_->get_value(kInternetSettingsKey, name); }
  void set(std::string_view name, RegistryValue v) { ASSERT_TRUE(registry_->set_value(kInternetSettingsKey, name, v)); }
  void set_user_values() {
    set("ProxyEnable", RegistryValue::dword(0));
    set("ProxyServer", RegistryValue::string("corp.example:3128"));
    set("ProxyOverride", RegistryValue::string("*.corp"));
  }
  void expect_user_values() {
    EXPECT_EQ(value("ProxyEnable"), RegistryValue::dword(0));
    EXPECT_EQ(value("ProxyServer"), RegistryValue::string("corp.example:3128"));
    EXPECT_EQ(value("ProxyOverride"), RegistryValue::string("*.corp"));
  }
  void expect_launcher_values() {
    EXPECT_EQ(value("ProxyEnable"), RegistryValue::dword(1));
    EXPECT_EQ(value("ProxyServer"), RegistryValue::string("127.0.0.1:17880"));
    EXPECT_EQ(value("ProxyOverride"), RegistryValue::string("<local>"));
  }
  void write_record(const std::string& text) {
    std::filesystem::create_directories(record_.parent_path());
    std::ofstream(record_) << text;
  }

  olvex::test::TempDir dir_;
  std::unique_ptr<platform::FileUserRegistry> registry_;
  std::filesystem::path record_;
  CountingNotifier notifier_;
};

TEST_F(SystemProxyTest, TakeOverSavesTheValuesAndRestorePutsThemBack) {
  set_user_values();
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot) << snapshot.error().to_string();
  expect_launcher_values();
  EXPECT_EQ(utils::read_file(record_).value(),
            R"({"proxy_enable":0,"proxy_server":"corp.example:3128","proxy_override":"*.corp","owned_server":"127.0.0.1:17880"})");
  EXPECT_FALSE(std::filesystem::exists(pending_record_path(record_)));
  EXPECT_EQ(notifier_.calls, 1);

  ASSERT_TRUE(restore_system_proxy(site(), *snapshot));
  expect_user_values();
  EXPECT_EQ(notifier_.calls, 2);
  // The restore leaves the record to its caller.
  EXPECT_TRUE(std::filesystem::exists(record_));
}

TEST_F(SystemProxyTest, FreshStandInTakesOverWithThreeNulls) {
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(utils::read_file(record_).value(),
            R"({"proxy_enable":null,"proxy_server":null,"proxy_override":null,"owned_server":"127.0.0.1:17880"})");
  ASSERT_TRUE(restore_system_proxy(site(), *snapshot));
  EXPECT_FALSE(value("ProxyEnable"));
  EXPECT_FALSE(value("ProxyServer"));
  EXPECT_FALSE(value("ProxyOverride"));
}

TEST_F(SystemProxyTest, ValuesAreReadByTheirKinds) {
  set("ProxyEnable", {RegistryValueKind::dword_big_endian, {}, 1});
  set("ProxyServer", {RegistryValueKind::expand_string, std::string("a:1\0\0", 5), 0});
  set("ProxyOverride", RegistryValue::dword(7));
  EXPECT_EQ(read_proxy_enable(*registry_), 1u);
  EXPECT_EQ(read_proxy_text(*registry_, "ProxyServer"), "a:1");
  EXPECT_FALSE(read_proxy_text(*registry_, "ProxyOverride"));
  set("ProxyEnable", RegistryValue::string("1"));
  EXPECT_FALSE(read_proxy_enable(*registry_));

  // Unreadable is absent: recorded as null, and deleted by a restore that finds the setting
  // still the launcher's. A text read from an expandable value goes back as a plain one.
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->proxy_enable);
  EXPECT_FALSE(snapshot->proxy_override);
  ASSERT_TRUE(restore_system_proxy(site(), *snapshot));
  EXPECT_FALSE(value("ProxyEnable"));
  EXPECT_FALSE(value("ProxyOverride"));
  EXPECT_EQ(value("ProxyServer"), RegistryValue::string("a:1"));
}

TEST_F(SystemProxyTest, RecoveryFromARecord) {
  const std::string full =
      R"({"owned_server":"127.0.0.1:17880","proxy_server":"corp.example:3128","extra":[1],"proxy_enable":0,"proxy_override":"*.corp"})";
  struct Case {
    const char* name;
    std::string record;
    std::function<void(SystemProxyTest&)> before;
    std::function<void(SystemProxyTest&)> after;
    bool notified;
  };
  auto launcher = [](SystemProxyTest& t) {
    t.set("ProxyEnable", RegistryValue::dword(1));
    t.set("ProxyServer", RegistryValue::string("127.0.0.1:17880"));
    t.set("ProxyOverride", RegistryValue::string("<local>"));
  };
  const Case cases[] = {
      {"still the launcher's", full, launcher, [](SystemProxyTest& t) { t.expect_user_values(); }, true},
      {"changed by the user", full,
       [](SystemProxyTest& t) {
         t.set("ProxyEnable", RegistryValue::dword(1));
         t.set("ProxyServer", RegistryValue::string("mine.example:8080"));
       },
       [](SystemProxyTest& t) { EXPECT_EQ(t.value("ProxyServer"), RegistryValue::string("mine.example:8080")); }, false},
      {"ProxyEnable 0", full,
       [](SystemProxyTest& t) {
         t.set("ProxyEnable", RegistryValue::dword(0));
         t.set("ProxyServer", RegistryValue::string("127.0.0.1:17880"));
       },
       [](SystemProxyTest& t) { EXPECT_EQ(t.value("ProxyServer"), RegistryValue::string("127.0.0.1:17880")); }, false},
      {"ProxyEnable missing", full,
       [](SystemProxyTest& t) { t.set("ProxyServer", RegistryValue::string("127.0.0.1:17880")); },
       [](SystemProxyTest& t) { EXPECT_FALSE(t.value("ProxyEnable")); }, false},
      {"owned_server alone", R"({"owned_server":"127.0.0.1:17880"})", launcher,
       [](SystemProxyTest& t) {
         EXPECT_FALSE(t.value("ProxyEnable"));
         EXPECT_FALSE(t.value("ProxyServer"));
         EXPECT_FALSE(t.value("ProxyOverride"));
       },
       true},
      {"three nulls",
       R"( {"proxy_enable":null,"proxy_server":null,"proxy_override":null,"owned_server":"127.0.0.1:17880"} )",
       launcher, [](SystemProxyTest& t) { EXPECT_FALSE(t.value("ProxyServer")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto name : {"ProxyEnable", "ProxyServer", "ProxyOverride"}) (void)registry_->delete_value(kInternetSettingsKey, name);
    notifier_.calls = 0;
    write_record(c.record);
    c.before(*this);
    auto recovered = recover_system_proxy_from_record(site(), record_);
    ASSERT_TRUE(recovered) << recovered.error().to_string();
    c.after(*this);
    EXPECT_EQ(notifier_.calls, c.notified ? 1 : 0);
    EXPECT_FALSE(std::filesystem::exists(record_));
  }
  // Without a record there is nothing to do.
  EXPECT_TRUE(recover_system_proxy_from_record(site(), record_));
}

TEST_F(SystemProxyTest, RefusedRecordsStayAndBlockEveryTakeOver) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"owned_server":"127.0.0.1:8080","proxy_enable":0})", "Invalid Olvex proxy recovery record"},
      {R"({"owned_server":"127.0.0.1:17880","owned_server":"127.0.0.1:17880"})", "duplicate field"},
      {R"({"owned_server":"127.0.0.1:17880","proxy_enable":4294967296})", ""},
      {R"({"owned_server":"127.0.0.1:17880","proxy_enable":"1"})", ""},
      {R"({"owned_server":"127.0.0.1:17880"} x)", ""},
      {R"({"proxy_enable":1})", "missing field"},
  };
  set("ProxyEnable", RegistryValue::dword(1));
  set("ProxyServer", RegistryValue::string("127.0.0.1:17880"));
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
    EXPECT_EQ(value("ProxyServer"), RegistryValue::string("127.0.0.1:17880"));
  }
  EXPECT_EQ(notifier_.calls, 0);
}

TEST_F(SystemProxyTest, AFailingRegistryWriteTakesTheValuesBack) {
  // The take-over writes ProxyServer, ProxyOverride, ProxyEnable: each may fail.
  for (std::size_t fail_at = 1; fail_at <= 3; ++fail_at) {
    SCOPED_TRACE(fail_at);
    set_user_values();
    notifier_.calls = 0;
    FailingRegistry failing(*registry_);
    failing.fail_at = fail_at;
    auto taken = take_over_system_proxy({failing, utils::system_file_ops(), notifier_}, record_);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().raw_os_error(), EACCES);
    expect_user_values();
    EXPECT_FALSE(std::filesystem::exists(record_));
    EXPECT_EQ(notifier_.calls, 1);
  }
  // A write-back that fails too keeps the record, so the next start can still recover.
  set_user_values();
  FailingRegistry failing(*registry_);
  failing.fail_at = 2;
  failing.sticky = true;
  auto taken = take_over_system_proxy({failing, utils::system_file_ops(), notifier_}, record_);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(std::filesystem::exists(record_));
  // The proxy was never enabled: the next start finds nothing of the launcher's in force.
  ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
  EXPECT_EQ(value("ProxyEnable"), RegistryValue::dword(0));
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(SystemProxyTest, ARestoreThatFailsSendsNoNotification) {
  set_user_values();
  auto snapshot = take_over_system_proxy(site(), record_);
  ASSERT_TRUE(snapshot);
  notifier_.calls = 0;
  FailingRegistry failing(*registry_);
  failing.fail_at = 1;
  EXPECT_FALSE(restore_system_proxy({failing, utils::system_file_ops(), notifier_}, *snapshot));
  EXPECT_EQ(notifier_.calls, 0);
  ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
  expect_user_values();
}

TEST_F(SystemProxyTest, StoppedAtEveryFileStepLeavesNothingToUndoWrongly) {
  // A run that counts the steps, then one stopped at each of them, as a killed process would be.
  set_user_values();
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  auto snapshot = take_over_system_proxy({*registry_, counting, notifier_}, record_);
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(restore_system_proxy(site(), *snapshot));
  std::filesystem::remove(record_);
  const std::size_t steps = counting.steps();
  ASSERT_GE(steps, 5u);
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    utils::StepFaultFileOps stopped(step, utils::StepFaultFileOps::Mode::Stop);
    auto taken = take_over_system_proxy({*registry_, stopped, notifier_}, record_);
    // The registry is changed only once the record is in place.
    if (!taken) expect_user_values();
    // The next start: whatever the stop left, the values are the user's and no record stays.
    ASSERT_TRUE(recover_system_proxy_from_record(site(), record_));
    expect_user_values();
    EXPECT_FALSE(std::filesystem::exists(record_));
    if (std::filesystem::exists(record_)) std::filesystem::remove(record_);
  }
}

}  // namespace
}  // namespace olvex::accelerator
