/*
 * Exercises a registry of keys and typed values that is kept in a text file. The fixture gives
 * each test its own temporary folder, and open() makes an instance on the file in it. Persistence
 * is checked by writing through one instance and reading through a newly opened one, since the
 * second can know only what reached the file. Other tests cover name matching, deletion, refused
 * input, failed writes and threads.
 */
#include "platform/user_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/app_paths.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchemeKey = "Software\\Classes\\olvex";
constexpr const char* kCommandKey = "Software\\Classes\\olvex\\shell\\open\\command";
constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class UserRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/olvex-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The config folder is not created here: the tests rely on a missing file opening as an empty
    // registry and on the first write making the folder.
    file_ = dir_ / "config" / "user-registry.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A failure is recorded with its error text and comes back as null, so a caller has to check the
  // pointer before using it.
  std::unique_ptr<FileUserRegistry> open() {
    auto registry = FileUserRegistry::open(file_);
    EXPECT_TRUE(registry) << (registry ? "" : registry.error().to_string());
    return registry ? std::move(*registry) : nullptr;
  }
  // Read in binary so that comparisons see the exact bytes on disk.
  std::string file_text() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(UserRegistryTest, KeepsDeepLinkAndProxyValuesAcrossInstances) {
  {
    // The inner block destroys the first instance before the file is opened again, so the values
    // below can come only from disk.
    auto registry = open();
    ASSERT_TRUE(registry);
    EXPECT_FALSE(registry->key_exists(kSchemeKey));
    ASSERT_TRUE(registry->set_value(kSchemeKey, "", RegistryValue::string("URL:Olvex protocol")));
    ASSERT_TRUE(registry->set_value(kSchemeKey, "URL Protocol", RegistryValue::string("")));
    ASSERT_TRUE(registry->set_value(std::string(kSchemeKey) + "\\DefaultIcon", "",
                                    RegistryValue::string("/opt/olvex/olvex,0")));
    ASSERT_TRUE(registry->set_value(kCommandKey, "",
                                    RegistryValue::string("\"/opt/olvex/olvex\" \"%1\"")));
    ASSERT_TRUE(registry->set_value(kInternetSettings, "ProxyEnable", RegistryValue::dword(1)));
    ASSERT_TRUE(registry->set_value(kInternetSettings, "ProxyServer",
                                    RegistryValue::string("127.0.0.1:17880")));
    ASSERT_TRUE(registry->set_value(kInternetSettings, "ProxyOverride",
                                    RegistryValue::string("<local>")));
  }
  auto reopened = open();
  ASSERT_TRUE(reopened);
  // The quotes and backslash-sensitive text of the command must survive the quoting the file uses
  // for its own strings.
  EXPECT_EQ(reopened->get_value(kCommandKey, "")->as_text(), "\"/opt/olvex/olvex\" \"%1\"");
  // A value that holds an empty string is present, which differs from the absent values checked
  // further down.
  EXPECT_EQ(reopened->get_value(kSchemeKey, "URL Protocol"), RegistryValue::string(""));
  EXPECT_EQ(reopened->get_value(kInternetSettings, "ProxyEnable")->as_number(), 1u);
  EXPECT_EQ(reopened->get_value(kInternetSettings, "ProxyServer")->as_text(), "127.0.0.1:17880");
  EXPECT_EQ(reopened->get_value(kInternetSettings, "ProxyOverride")->as_text(), "<local>");
  // Ancestors exist as keys of their own, as in the registry.
  EXPECT_TRUE(reopened->key_exists("Software\\Classes\\olvex\\shell"));
  EXPECT_TRUE(reopened->key_exists("Software"));
  // A missing value in an existing key and a value in a missing key both read as nothing.
  EXPECT_FALSE(reopened->get_value(kInternetSettings, "AutoConfigURL"));
  EXPECT_FALSE(reopened->get_value("Software\\Nothing", "x"));
}

TEST_F(UserRegistryTest, MatchesNamesWithoutRegardToCase) {
  auto registry = open();
  ASSERT_TRUE(registry->set_value(kInternetSettings, "ProxyEnable", RegistryValue::dword(0)));
  // Key and value name both differ in case from the first write, so this must replace the 0 with 1
  // and not add a second entry.
  ASSERT_TRUE(registry->set_value("SOFTWARE\\microsoft\\Windows\\CurrentVersion\\INTERNET SETTINGS",
                                  "proxyenable", RegistryValue::dword(1)));
  EXPECT_EQ(registry->get_value(kInternetSettings, "PROXYENABLE")->as_number(), 1u);
  // The first spelling stays.
  EXPECT_NE(file_text().find("[Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                             "\"ProxyEnable\"=dword:00000001\n"),
            std::string::npos);
}

TEST_F(UserRegistryTest, RoundTripsEveryKindAndAwkwardTexts) {
  // The multi_string text is built with an explicit length of 4, because a plain literal would end
  // at the first zero byte and lose "b". The values also cover the largest dword, control bytes in
  // a name, non-ASCII text and the unnamed default value.
  const std::vector<std::pair<std::string, RegistryValue>> values = {
      {"sz", RegistryValue::string("quote \" backslash \\ newline \n tab \t end")},
      {"expand", RegistryValue{RegistryValueKind::expand_string, "%USERPROFILE%\\x", 0}},
      {"multi", RegistryValue{RegistryValueKind::multi_string, std::string("a\0b\0", 4), 0}},
      {"dword", RegistryValue::dword(0xFFFFFFFFu)},
      {"be", RegistryValue{RegistryValueKind::dword_big_endian, {}, 1}},
      {"control \x01 \x7F", RegistryValue::string("\xE6\x97\xA5\xE6\x9C\xAC \r")},
      {"", RegistryValue::string("default")},
  };
  {
    auto registry = open();
    for (const auto& [name, value] : values) ASSERT_TRUE(registry->set_value("Test\\Kinds", name, value));
  }
  auto reopened = open();
  for (const auto& [name, value] : values) EXPECT_EQ(reopened->get_value("Test\\Kinds", name), value) << name;
  // The accessors go by the stored kind and do not convert: a dword has no text and a string has
  // no number.
  EXPECT_FALSE(reopened->get_value("Test\\Kinds", "dword")->as_text());
  EXPECT_FALSE(reopened->get_value("Test\\Kinds", "sz")->as_number());
}

TEST_F(UserRegistryTest, DeletesValuesAndWholeKeyTrees) {
  auto registry = open();
  ASSERT_TRUE(registry->set_value(kCommandKey, "", RegistryValue::string("x")));
  ASSERT_TRUE(registry->set_value(kSchemeKey, "URL Protocol", RegistryValue::string("")));
  ASSERT_TRUE(registry->set_value("Software\\Classes\\olvexx", "", RegistryValue::string("kept")));

  // The inner bool tells whether something was removed. The first call finds the value despite the
  // case, the second finds it gone, and a missing key also gives false, not an error.
  EXPECT_EQ(*registry->delete_value(kSchemeKey, "url protocol"), true);
  EXPECT_EQ(*registry->delete_value(kSchemeKey, "URL Protocol"), false);
  EXPECT_EQ(*registry->delete_value("Software\\Missing", "x"), false);

  // Only the top key is named, yet the command key three levels below must go too, while the
  // parent Software\Classes stays.
  EXPECT_EQ(*registry->delete_key_tree("software\\classes\\OLVEX"), true);
  EXPECT_EQ(*registry->delete_key_tree(kSchemeKey), false);
  EXPECT_FALSE(registry->key_exists(kCommandKey));
  EXPECT_FALSE(registry->key_exists("Software\\Classes\\olvex\\shell"));
  EXPECT_TRUE(registry->key_exists("Software\\Classes"));
  // A sibling that merely starts with the same letters is another key.
  EXPECT_EQ(registry->get_value("Software\\Classes\\olvexx", "")->as_text(), "kept");

  // A fresh instance shows that the deletion reached the file and not just memory.
  auto reopened = open();
  EXPECT_FALSE(reopened->key_exists(kSchemeKey));
  EXPECT_TRUE(reopened->key_exists("Software\\Classes\\olvexx"));
}

TEST_F(UserRegistryTest, RefusesMalformedKeyPaths) {
  auto registry = open();
  ASSERT_TRUE(registry->create_key("Software\\Olvex"));
  // Empty path, leading, trailing and doubled separators, and a line break, which could not stand
  // in the file's one-line key headers.
  for (const char* key : {"", "\\Software", "Software\\", "Software\\\\Classes", "a\nb"}) {
    const auto result = registry->set_value(key, "x", RegistryValue::dword(1));
    ASSERT_FALSE(result) << key;
    EXPECT_EQ(result.error().kind(), utils::IoErrorKind::InvalidInput);
    EXPECT_FALSE(registry->create_key(key));
  }
  // The valid key created before the refused calls is still in the file, and is found under
  // another case.
  EXPECT_TRUE(open()->key_exists("software\\olvex"));
}

TEST_F(UserRegistryTest, NeverOverwritesAFileItCannotRead) {
  fs::create_directories(file_.parent_path());
  const std::string garbage = "[Software\n\"x\"=what\n";
  std::ofstream(file_, std::ios::binary) << garbage;
  const auto registry = FileUserRegistry::open(file_);
  ASSERT_FALSE(registry);
  EXPECT_EQ(registry.error().kind(), utils::IoErrorKind::InvalidData);
  EXPECT_NE(registry.error().to_string().find("line 1"), std::string::npos);
  EXPECT_EQ(file_text(), garbage);
}

TEST_F(UserRegistryTest, AFailedWriteChangesNothing) {
  // The config "folder" is a file, so nothing can be written below it.
  std::ofstream(dir_ / "config") << "not a folder";
  // Opening still succeeds: a path that cannot exist counts as a file that is not there yet.
  auto registry = open();
  ASSERT_TRUE(registry);
  EXPECT_FALSE(registry->set_value(kSchemeKey, "", RegistryValue::string("x")));
  // If the value stayed in memory after the failed write, this instance would report something the
  // file does not hold.
  EXPECT_FALSE(registry->key_exists(kSchemeKey));
}

// Four threads share one instance and write 40 distinct names, so no write replaces another and a
// lost update shows up as a missing name after reopening.
TEST_F(UserRegistryTest, ConcurrentWritersLoseNothing) {
  auto registry = open();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs; registry can be a
    // reference since the threads are joined before it goes away.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(registry->set_value("Test\\Threads", name, RegistryValue::dword(i)));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto reopened = open();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(reopened->get_value("Test\\Threads", name), RegistryValue::dword(i)) << name;
    }
  }
}

TEST(UserRegistryFile, LivesInTheConfigFolder) {
  // The folder comes from this map and not from the variables of the test process, so the expected
  // path is the same on any machine.
  const MapEnvironment env(MapEnvironment::Values{{"XDG_CONFIG_HOME", "/xdg/config"}});
  EXPECT_EQ(*user_registry_file(AppPaths(env, "/opt/olvex/olvex")),
            fs::path("/xdg/config/Olvex/user-registry.txt"));
}

}  // namespace
}  // namespace olvex::platform
