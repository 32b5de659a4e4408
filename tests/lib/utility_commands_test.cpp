/*
 * Checks the launcher's utility commands in two ways. Plain helpers for memory, file names,
 * language tags and identifiers are called directly with tables of cases. The commands themselves
 * go through a DispatcherApp, which takes JSON arguments and gives back an InvokeAnswer. Its
 * registry is built from fake memory and font sources, so those answers do not depend on the
 * machine, while deletion works on real files in a temporary folder. Availability checks talk HTTP
 * to a loopback server on a thread of its own.
 */
#include "lib/commands/utility_commands.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "lib/commands/launcher_commands.hpp"
#include "lib_test_app.hpp"
#include "platform/environment.hpp"
#include "platform/fonts.hpp"
#include "tasks/net/client.hpp"

namespace olvex::lib {
namespace {

using shell::InvokeAnswer;

constexpr std::uint64_t MiB = 1024ull * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(MemorySuggestionTest, FollowsTheTwoTiersAndTheCap) {
  struct Case {
    std::uint64_t available;
    std::uint64_t suggested;
  };
  // The first 512 MiB count for nothing, the next 8 GiB give 80 %, whatever lies above 8.5 GiB
  // gives a fifth, and the sum stops at 16 GiB. Each part drops its own fraction: at 8.5 GiB + 5
  // bytes the result is 6871947673 + 5 / 5 = 6871947674. The ~0ull row shows that the largest
  // input must not wrap around.
  const Case cases[] = {
      {0, 0},
      {512 * MiB, 0},
      {512 * MiB + 5, 4},
      {4 * GiB, 3006477107},  // 80 % of 3.5 GiB, fraction dropped
      {8 * GiB + 512 * MiB, 6871947673},
      {8 * GiB + 512 * MiB + 5, 6871947674},
      {16 * GiB, 6871947673 + (7 * GiB + 512 * MiB) / 5},
      {56 * GiB + 512 * MiB, 17179869183},  // a byte short: "about 56.5 GiB"
      {57 * GiB, 17179869184},
      {1024 * GiB, 17179869184},
      {~0ull, 17179869184},
  };
  for (const Case& c : cases) EXPECT_EQ(suggested_max_alloc(c.available), c.suggested) << c.available;
  // The suggestion never falls as memory grows, across the tier boundary too.
  for (std::uint64_t a = 8 * GiB + 512 * MiB - 20; a < 8 * GiB + 512 * MiB + 20; ++a) {
    EXPECT_LE(suggested_max_alloc(a), suggested_max_alloc(a + 1)) << a;
  }
}

TEST(MemorySuggestionTest, UsedIsNeverNegative) {
  // The pair is total, then available: used is 16 - 4 = 12 GiB, and the suggestion comes from the
  // 4 GiB available, not from the total.
  EXPECT_EQ(memory_info_from({16 * GiB, 4 * GiB}), (MemoryInfo{16 * GiB, 12 * GiB, 3006477107}));
  // More available than total would wrap an unsigned subtraction to a huge number, so used is held
  // at 0.
  EXPECT_EQ(memory_info_from({4 * GiB, 5 * GiB}).used, 0u);
}

TEST(ExtractFilenameTest, FollowsWindowsPathRules) {
  struct Case {
    const char* path;
    bool with_ext;
    const char* name;
  };
  // Both slashes separate, and a drive or a server with its share is a prefix that yields no name.
  // A trailing separator or "." is skipped, while a final ".." gives an empty name. Only the last
  // extension goes, so pack.tar.gz becomes pack.tar; a lone leading dot starts no extension
  // (.bashrc), but in "..a" the second dot does, which leaves ".".
  const Case cases[] = {
      {"C:\\Users\\me\\mods\\sodium-0.5.3.jar", false, "sodium-0.5.3"},
      {"C:\\Users\\me\\mods\\sodium-0.5.3.jar", true, "sodium-0.5.3.jar"},
      {"C:/games/pack.tar.gz", false, "pack.tar"},
      {"C:\\games\\instances\\", true, "instances"},
      {"C:\\games\\instances\\.\\", true, "instances"},
      {"C:\\", true, ""},
      {"C:", true, ""},
      {"C:file.txt", false, "file"},
      {"\\\\server\\share", true, ""},
      {"\\\\server\\share\\dir\\a.b", false, "a"},
      {"\\\\?\\C:\\x\\y.zip", false, "y"},
      {"\\\\?\\UNC\\server\\share", true, ""},
      {"C:\\games\\..", true, ""},
      {"", true, ""},
      {".bashrc", false, ".bashrc"},
      {"dir/archive.", false, "archive"},
      {"README", false, "README"},
      {"..a", false, "."},
      {"/home/me/world.zip", false, "world"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_filename(c.path, c.with_ext), c.name) << c.path << " " << c.with_ext;
  }
}

TEST(LanguageTest, PrefixesDecideInOrder) {
  struct Case {
    const char* tag;
    const char* language;
  };
  // Matching is by plain, case-sensitive prefix: frr-DE counts as fr, while FR-fr falls back to
  // en. For Chinese the region decides, so zh-Hans-CN, with a script where the region would stand,
  // also falls back to en.
  const Case cases[] = {
      {"fr-CA", "fr"},      {"fr", "fr"},           {"ja-JP", "ja"},       {"zh-CN", "zh-Hans"},
      {"zh-SG", "zh-Hans"}, {"zh-HK", "zh-Hant"},   {"zh-TW", "zh-Hant"},  {"zh-MO", "zh-Hant"},
      {"zh-Hans-CN", "en"}, {"ko-KR", "en"},        {"FR-fr", "en"},       {"frr-DE", "fr"},
      {"en-US", "en"},      {"", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_for_tag(c.tag), c.language) << c.tag;

  platform::MapEnvironment env;
  env.set("LANG", "zh_HK.UTF-8");
  EXPECT_EQ(detect_system_language(env), "zh-Hant");
  // LANGUAGE outranks LANG, which is still set, and the first entry of its colon-separated list is
  // taken.
  env.set("LANGUAGE", "ja:fr");
  EXPECT_EQ(detect_system_language(env), "ja");
  EXPECT_EQ(detect_system_language(platform::MapEnvironment()), "en");
}

TEST(SimpleIdentifierTest, OnlyAsciiLettersDigitsHyphensAndUnderscores) {
  EXPECT_TRUE(is_simple_identifier("campus-pack_2"));
  EXPECT_TRUE(is_simple_identifier("A"));
  for (const char* bad : {"", "with space", "naïve", "dot.ted", "slash/", "tab\t"}) {
    EXPECT_FALSE(is_simple_identifier(bad)) << bad;
  }
}

class FakeFonts final : public platform::FontCatalog {
 public:
  std::vector<std::string> font_families() const override { return {"DejaVu Sans", "Noto Serif"}; }
};

UtilitySources fake_sources() {
  UtilitySources sources;
  sources.memory_status = []() -> utils::Result<platform::MemoryStatus, std::string> {
    return platform::MemoryStatus{16 * GiB, 4 * GiB};
  };
  sources.fonts = std::make_shared<FakeFonts>();
  return sources;
}

class UtilityCommandsTest : public ::testing::Test {
 protected:
  UtilityCommandsTest() : app_(launcher_command_registry(fake_sources())) {}
  test::DispatcherApp app_;
  shell::test::TempDir dir_;
};

TEST_F(UtilityCommandsTest, MemoryInfoAnswersItsThreeMembersInOrderAndIgnoresExtraKeys) {
  const InvokeAnswer answer = app_.call("retrieve_memory_info", json::Value::object({{"unused", true}}));
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(json::to_compact_string(answer.value),
            R"({"total":17179869184,"used":12884901888,"suggestedMaxAlloc":3006477107})");
}

TEST_F(UtilityCommandsTest, AFailedMemoryQueryAnswersZeros) {
  UtilitySources sources = fake_sources();
  sources.memory_status = []() -> utils::Result<platform::MemoryStatus, std::string> {
    return utils::fail(std::string("no /proc"));
  };
  test::DispatcherApp failing(launcher_command_registry(sources));
  EXPECT_EQ(json::to_compact_string(failing.call("retrieve_memory_info").value),
            R"({"total":0,"used":0,"suggestedMaxAlloc":0})");
}

TEST_F(UtilityCommandsTest, FontsAndFileNamesAnswerPlainJson) {
  EXPECT_EQ(json::to_compact_string(app_.call("retrieve_truetype_font_list").value), R"(["DejaVu Sans","Noto Serif"])");
  EXPECT_EQ(app_.call("extract_filename", json::Value::object({{"pathStr", "C:\\a\\b.txt"}, {"withExt", false}})),
            InvokeAnswer::success(json::Value("b")));
}

TEST_F(UtilityCommandsTest, DeletingAnswersNullOrTheSystemsText) {
  const auto file = dir_.path() / "a.txt";
  const auto tree = dir_.path() / "tree";
  std::filesystem::create_directories(tree / "inner");
  std::ofstream(file) << "x";
  std::ofstream(tree / "inner" / "b.txt") << "y";
  const auto path_arg = [](const std::filesystem::path& p) { return json::Value::object({{"path", p.string()}}); };

  // The two calls of the wrong kind come first and must leave both targets in place, because the
  // later steps delete them.
  EXPECT_EQ(app_.call("delete_file", path_arg(tree)), InvokeAnswer::error_text("Is a directory (os error 21)"));
  EXPECT_EQ(app_.call("delete_directory", path_arg(file)), InvokeAnswer::error_text("Not a directory (os error 20)"));
  EXPECT_EQ(app_.call("delete_file", path_arg(file)), InvokeAnswer::success(json::Value()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(app_.call("delete_file", path_arg(file)), InvokeAnswer::error_text("No such file or directory (os error 2)"));
  EXPECT_EQ(app_.call("delete_directory", path_arg(tree)), InvokeAnswer::success(json::Value()));
  EXPECT_FALSE(std::filesystem::exists(tree));
}

TEST_F(UtilityCommandsTest, DeletingALinkToAFolderRemovesOnlyTheLink) {
  const auto target = dir_.path() / "keep";
  std::filesystem::create_directories(target);
  std::ofstream(target / "kept.txt") << "x";
  std::filesystem::create_directory_symlink(target, dir_.path() / "link");
  EXPECT_EQ(app_.call("delete_directory", json::Value::object({{"path", (dir_.path() / "link").string()}})),
            InvokeAnswer::success(json::Value()));
  // exists() follows links, so false could also mean a link left dangling; the next check, that
  // the target's file is still there, rules that out.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "link"));
  EXPECT_TRUE(std::filesystem::exists(target / "kept.txt"));
}

// A loopback server that answers every request with one status and no body.
class StatusServer {
 public:
  // The zeroed address asks for port 0, so the system picks a free port, and getsockname reads it
  // back for url(). Listening starts before the thread does, so a client may connect as soon as
  // the constructor returns: the connection waits in the backlog until serve() accepts it.
  explicit StatusServer(int status) : status_(status) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down makes a blocked accept fail, which ends serve(); without
  // that, join would wait for ever.
  ~StatusServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

 private:
  void serve() {
    for (;;) {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      std::string head;
      char buffer[1024];
      // The whole of head is searched each time, so a blank line split between two reads is still
      // found. A client that hangs up early also ends the loop.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      // MSG_NOSIGNAL in the send below keeps a client that has already gone from ending the test
      // process with SIGPIPE.
      const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                                " Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
      ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(peer);
    }
  }

  int status_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

class ServiceAvailabilityTest : public UtilityCommandsTest {
 protected:
  ServiceAvailabilityTest() {
    auto client = tasks::net::HttpClient::build(app_.shell().runtime->executor(), tasks::net::ClientOptions{});
    EXPECT_TRUE(client);
    // The command looks the client up in the application's managed state, so it has to be
    // registered before the first call; the last test shows the answer without it.
    app_.handle().manage(std::move(client).value());
  }
  InvokeAnswer check(const std::string& url) {
    return app_.call("check_service_availability", json::Value::object({{"url", url}}));
  }
};

TEST_F(ServiceAvailabilityTest, SuccessAndClientErrorsCountAsAvailable) {
  // 499 is the upper edge: from 500 on the service counts as unavailable. The number in the answer
  // is only checked to be an unsigned integer.
  for (int status : {200, 204, 404, 499}) {
    StatusServer server(status);
    const InvokeAnswer answer = check(server.url());
    EXPECT_TRUE(answer.ok && answer.value.is_u64()) << status << " " << json::to_compact_string(answer.value);
  }
}

TEST_F(ServiceAvailabilityTest, EverythingElseIsFetchError) {
  for (int status : {500, 503, 304}) {
    StatusServer server(status);
    EXPECT_EQ(check(server.url()), InvokeAnswer::error_text("FETCH_ERROR")) << status;
  }
  // Nobody listening; a host name with a port reads as a scheme the client does not speak.
  std::string closed_url;
  {
    StatusServer gone(200);
    closed_url = gone.url();
  }
  EXPECT_EQ(check(closed_url), InvokeAnswer::error_text("FETCH_ERROR"));
  EXPECT_EQ(check("localhost:1"), InvokeAnswer::error_text("FETCH_ERROR"));
  EXPECT_EQ(check("http://[::1"), InvokeAnswer::error_text("FETCH_ERROR"));
}

TEST_F(ServiceAvailabilityTest, WithoutTheSharedClientTheStateTextAnswers) {
  test::DispatcherApp bare(launcher_command_registry(fake_sources()));
  const InvokeAnswer answer = bare.call("check_service_availability", json::Value::object({{"url", "http://127.0.0.1/"}}));
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.as_string().starts_with("state not managed for field `")) << answer.value.as_string();
}

}  // namespace
}  // namespace olvex::lib
