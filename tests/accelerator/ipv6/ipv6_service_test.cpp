// The tunnel's status, its settings file and the protection of its directory.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "platform/game_process.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The status as a command takes it, on a runtime of its own.
utils::Result<Ipv6Status, std::string> status_now(Ipv6Service& service, const fs::path& root) {
  auto runtime = runtime::Runtime::create({.workers = 1}).value();
  return runtime->block_on(ipv6_status_snapshot(service, root)).value();
}

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Ipv6StatusTest, FreshDirectoryAnswersTheDefaults) {
  test::TempDir temp;
  Ipv6Service service;
  auto status = status_now(service, temp / "ipv6");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(codec::encode_compact(*status).value(),
            std::string(R"({"supported":true,"elevated":)") + (process_elevated() ? "true" : "false") +
                R"(,"installed":false,"running":false,"startedAt":null,"error":null,"settings":{"bypass":[")" +
                default_ipv6_settings().bypass[0] + R"(",")" + default_ipv6_settings().bypass[1] + R"("]}})");
  // The defaults are the campus's domain and a /16 of its IPv4 network.
  ASSERT_EQ(default_ipv6_settings().bypass.size(), 2u);
  EXPECT_TRUE(default_ipv6_settings().bypass[1].ends_with(".0.0/16"));
}

TEST(Ipv6StatusTest, ReportsTheServiceTheCoreAndTheSettingsFile) {
  test::TempDir temp;
  const fs::path root = temp / "ipv6";
  write_text(root / kSettingsFile, R"({"bypass":["example.com","10.1.0.0/16"],"later":1})");
  write_text(core_executable_path(root), "MZ");
  Ipv6Service service;
  service.started_at = 1700000000123;
  platform::GameProcessSpec running;
  running.argv = {"sleep", "30"};
  service.core = CoreProcess{platform::GameProcess::start(running).value()};
  service.last_error = "earlier";
  auto status = status_now(service, root);
  kill_core_process(*service.core);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_TRUE(status->running);
  EXPECT_EQ(status->started_at, 1700000000123u);
  EXPECT_EQ(status->error, "earlier");
  EXPECT_EQ(status->settings.bypass, (std::vector<std::string>{"example.com", "10.1.0.0/16"}));
  EXPECT_EQ(core_executable_path(root).filename(), "mihomo-v1.19.31");
}

// A core that ended by itself is reaped by the next status: its exit in the error, which later
// statuses keep, the core and its start time forgotten, "config.json" deleted.
TEST(Ipv6StatusTest, ACoreThatEndedIsReapedByTheNextStatus) {
  test::TempDir temp;
  const fs::path root = temp / "ipv6";
  fs::create_directories(root);
  struct Case {
    std::vector<std::string> argv;
    std::string exit;
  };
  const Case cases[] = {{{"/bin/sh", "-c", "exit 1"}, "exit code: 1"}, {{"/bin/sh", "-c", "kill -9 $$"}, "signal: 9 (SIGKILL)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    write_text(root / kConfigFile, "{}");
    platform::GameProcessSpec spec;
    spec.argv = c.argv;
    Ipv6Service service;
    service.started_at = 1;
    service.core = CoreProcess{platform::GameProcess::start(spec).value()};
    ASSERT_TRUE(service.core->process->wait_exited_for(std::chrono::seconds(10)).value());
    const pid_t pid = service.core->process->pid();
    auto status = status_now(service, root);
    ASSERT_TRUE(status) << status.error();
    const std::string message = "IPv6 免流核心已退出 (" + c.exit + ")，请查看 " + (root / "core.log").string();
    EXPECT_FALSE(status->running);
    EXPECT_EQ(status->started_at, std::nullopt);
    EXPECT_EQ(status->error, message);
    EXPECT_FALSE(service.core);
    EXPECT_FALSE(fs::exists(root / kConfigFile));
    // Reaped: no zombie is left.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
    EXPECT_EQ(status_now(service, root)->error, message);
  }
}

TEST(Ipv6StatusTest, BadSettingsFailEveryStatusWithTheJsonText) {
  struct Case {
    const char* content;
    const char* error;
  };
  const Case cases[] = {
      {R"({"bypass":["a"],"bypass":["b"]})", "duplicate field `bypass` at line 1 column 24"},
      {R"({})", "missing field `bypass` at line 1 column 2"},
      {R"({"bypass":"a.com"})", "invalid type: string \"a.com\", expected a sequence at line 1 column 17"},
      {R"({"bypass":[)", "EOF while parsing a list at line 1 column 11"},
      // The positional form of the record reads too.
      {R"([["a.com"]])", nullptr},
  };
  for (const Case& c : cases) {
    test::TempDir temp;
    write_text(temp / "ipv6" / kSettingsFile, c.content);
    Ipv6Service service;
    auto status = status_now(service, temp / "ipv6");
    if (c.error == nullptr) {
      ASSERT_TRUE(status) << c.content << ": " << status.error();
      EXPECT_EQ(status->settings.bypass, std::vector<std::string>{"a.com"});
      continue;
    }
    ASSERT_FALSE(status) << c.content;
    EXPECT_EQ(status.error(), c.error) << c.content;
  }
}

TEST(Ipv6StatusTest, SettingsWrittenCompactlyAreReadBack) {
  test::TempDir temp;
  fs::create_directories(temp / "ipv6");
  ASSERT_TRUE(write_ipv6_settings(temp / "ipv6", Ipv6Settings{{"example.com"}}));
  std::ifstream in(temp / "ipv6" / kSettingsFile);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"bypass":["example.com"]})");
  EXPECT_EQ(read_ipv6_settings(temp / "ipv6").value().bypass, std::vector<std::string>{"example.com"});
}

TEST(Ipv6DirectoryTest, CreatesParentsAndNarrowsToTheUser) {
  test::TempDir temp;
  const fs::path root = temp / "a b" / "it's" / "ipv6";
  ASSERT_TRUE(protect_ipv6_directory(root));
  EXPECT_EQ(mode_of(root), 0700u);
  // A second run, and a folder that was widened meanwhile, end the same.
  ::chmod(root.c_str(), 0755);
  ASSERT_TRUE(protect_ipv6_directory(root));
  EXPECT_EQ(mode_of(root), 0700u);
}

TEST(Ipv6DirectoryTest, RefusesALinkAndAForeignFolder) {
  test::TempDir temp;
  fs::create_directories(temp / "elsewhere");
  ::chmod((temp / "elsewhere").c_str(), 0755);
  fs::create_directory_symlink(temp / "elsewhere", temp / "ipv6");
  auto linked = protect_ipv6_directory(temp / "ipv6");
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().starts_with("无法保护 IPv6 免流凭据目录: ")) << linked.error();
  EXPECT_EQ(mode_of(temp / "elsewhere"), 0755u);

  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path foreign = temp / "foreign";
  fs::create_directory(foreign);
  ::chmod(foreign.c_str(), 0755);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = protect_ipv6_directory(foreign);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法保护 IPv6 免流凭据目录: " + foreign.string() + " is not a private folder");
  EXPECT_EQ(mode_of(foreign), 0755u);
}

TEST(Ipv6DirectoryTest, AFileInThePathAnswersTheSystemText) {
  test::TempDir temp;
  write_text(temp / "file", "x");
  auto refused = protect_ipv6_directory(temp / "file" / "ipv6");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
