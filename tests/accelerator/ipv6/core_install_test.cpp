// Installing the tunnel core from a fake GitHub release and four fake mirrors, each serving a
// gzip stream as the release does.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accelerator/ipv6/core_install.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "platform/game_process.hpp"
#include "support/held_file_step.hpp"
#include "support/kill_at_step_file_ops.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/eventually.hpp"
#include "support/page_log.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/nbt/compression.hpp"
#include "utils/sha256.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;
namespace http = olvex::test::http;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ELF file's first bytes and a body that differs between builds.
std::string executable(const std::string& tag) { return "\x7f" "ELF\x02" + tag + std::string(3000, 'p'); }

std::string gz(const std::string& bytes) { return nbt::compress(bytes, nbt::Compression::Gzip); }

http::Reply page(std::string body) {
  http::Reply reply;
  reply.body = std::move(body);
  return reply;
}

class CoreInstallTest : public ::testing::Test {
 protected:
  CoreInstallTest()
      : endpoints_([this](utils::addresses::Endpoints& table) {
          table.github_web = release_.origin();
          table.github_download_mirrors.clear();
          for (auto& mirror : mirrors_) table.github_download_mirrors.push_back(mirror->origin() + "/");
        }) {
    release_.route("*", http::status_reply(404));
    for (auto& mirror : mirrors_) mirror->route("*", http::status_reply(502));
  }

  // The official source serves `bytes` and the build expects exactly them.
  void publish(const std::string& bytes) {
    release_.route(official_path(), http::static_file(bytes));
    host_.core_archive_sha256 = utils::sha256_hex(bytes);
  }
  static std::string official_path() {
    return "/" + utils::addresses::Endpoints{}.tunnel_core_publisher + "/mihomo/releases/download/v1.19.31/" +
           std::string(kCoreArchiveName);
  }
  utils::Result<Ipv6Status, std::string> install() {
    return runtime_->block_on(install_ipv6_core(service_, host_, root_)).value();
  }
  std::vector<std::pair<std::string, std::string>> files() const { return test::tree_listing(root_); }

  test::TempDir dir_;
  fs::path root_ = dir_ / "local" / "ipv6";
  http::TestServer release_;
  std::vector<std::unique_ptr<http::TestServer>> mirrors_ = [] {
    std::vector<std::unique_ptr<http::TestServer>> servers;
    for (int i = 0; i < 4; ++i) servers.push_back(std::make_unique<http::TestServer>());
    return servers;
  }();
  test::ScopedEndpoints endpoints_;
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create().value();
  Ipv6Host host_{runtime::real_sleeper(), [this]() -> utils::Result<fs::path, std::string> { return dir_ / "local"; },
                 "", std::nullopt, nullptr};
  Ipv6Service service_;
};

TEST_F(CoreInstallTest, InstallsFromTheFirstSourceThatPassesAndReplacesLater) {
  // The official source is missing, the first mirror answers a web page, the second the archive.
  const std::string first = gz(executable("one"));
  host_.core_archive_sha256 = utils::sha256_hex(first);
  mirrors_[0]->route("*", page("<html>mirror</html>").header("Content-Type", "text/html"));
  mirrors_[1]->route("*", http::static_file(first));
  auto status = install();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(release_.request_count(official_path()), 1u);
  ASSERT_EQ(mirrors_[1]->requests().size(), 1u);
  // A mirror is asked for the whole official address below its base.
  EXPECT_EQ(mirrors_[1]->requests()[0].target, "/" + release_.url(official_path()));
  EXPECT_TRUE(mirrors_[2]->requests().empty());

  EXPECT_EQ(read(core_executable_path(root_)), executable("one"));
  EXPECT_EQ(read(root_ / "mihomo.sha256"), utils::sha256_hex(executable("one")));
  struct stat info{};
  ASSERT_EQ(::stat(core_executable_path(root_).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(root_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string mit = read(root_ / "Quillv6-MIT.txt");
  EXPECT_EQ(mit.size(), 1097u);
  EXPECT_TRUE(mit.starts_with("MIT License\r\n\r\nCopyright (c) "));
  std::string gpl = read("/usr/share/common-licenses/GPL-3");
  for (std::size_t at = gpl.find('\n'); at != std::string::npos; at = gpl.find('\n', at + 2)) gpl.insert(at, "\r");
  EXPECT_EQ(gpl.size(), 35823u);
  EXPECT_EQ(read(root_ / "mihomo-GPL-3.0.txt"), gpl);

  // A second installation replaces the core and its digest; nothing else is left beside them.
  const std::string second = gz(executable("two"));
  publish(second);
  ASSERT_TRUE(install());
  EXPECT_EQ(read(core_executable_path(root_)), executable("two"));
  EXPECT_EQ(read(root_ / "mihomo.sha256"), utils::sha256_hex(executable("two")));
  std::vector<std::string> names;
  for (const auto& [name, content] : files()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Quillv6-MIT.txt", "mihomo-GPL-3.0.txt", "mihomo-v1.19.31",
                                             "mihomo.sha256"}));
}

TEST_F(CoreInstallTest, FiveFailuresAreJoinedInSourceOrderAndNothingIsWritten) {
  // Bytes that do not compress, so the stream is long enough to cut.
  std::string noise;
  for (std::uint32_t x = 1; noise.size() < 20000; x = x * 1103515245 + 12345) noise += static_cast<char>(x >> 24);
  const std::string good = gz(executable("x") + noise);
  host_.core_archive_sha256 = utils::sha256_hex(good);
  mirrors_[0]->route("*", page("<html>mirror</html>"));
  // Exactly the limit passes it and fails the digest; a byte more is over it.
  mirrors_[1]->route("*", http::static_file(std::string(kCoreSizeLimit, 'z')));
  mirrors_[2]->route("*", http::static_file(std::string(kCoreSizeLimit + 1, 'z')));
  http::Reply cut = page(good);
  cut.cut_after = 100;
  cut.cut = http::Reply::Cut::Rst;
  mirrors_[3]->route("*", cut);
  auto status = install();
  ASSERT_FALSE(status);
  const std::string official = release_.url(official_path());
  const std::string m = "免流核心 SHA-256 校验失败，已拒绝安装";
  const std::string expected_start =
      "IPv6 免流核心下载失败，已尝试官方源和 gh-proxy 镜像: GitHub 官方源: HTTP 请求失败: HTTP status client error (404 Not Found) for url (" +
      official + ")；" + mirrors_[0]->origin() + "/: " + m + "；" + mirrors_[1]->origin() + "/: " + m + "；" +
      mirrors_[2]->origin() + "/: 免流核心下载超过大小限制；" + mirrors_[3]->origin() + "/: 读取响应失败: ";
  EXPECT_TRUE(status.error().starts_with(expected_start)) << status.error();
  EXPECT_EQ(status.error().find("；", expected_start.size()), std::string::npos) << status.error();
  EXPECT_TRUE(files().empty());
}

// Each request has 60 s, the body included: a source that stalls fails alone and the next is
// tried. The Part's log lines name every source and how it ended.
TEST_F(CoreInstallTest, EachRequestEndsAfterSixtySecondsAndEverySourceIsLogged) {
  using namespace std::chrono_literals;
  const std::string good = gz(executable("late"));
  const std::string digest = utils::sha256_hex(good);
  http::Reply silent = page(good);
  silent.stall_after = 10;
  release_.route(official_path(), silent);
  mirrors_[0]->route("*", silent);
  mirrors_[1]->route("*", page("<html>mirror</html>"));
  mirrors_[2]->route("*", http::static_file(good));
  // Manual: a runtime waiting on a socket looks idle, and must not make the minute pass at once.
  runtime::VirtualTime time(*runtime_, runtime::VirtualTime::Mode::manual);
  Ipv6Host host{time, host_.local_data_dir, digest, std::nullopt, nullptr};
  test::PageLog::get().clear();
  std::optional<utils::Result<Ipv6Status, std::string>> status;
  std::thread installing([&] { status = runtime_->block_on(install_ipv6_core(service_, host, root_)).value(); });
  for (test::http::TestServer* stalled : {&release_, mirrors_[0].get()}) {
    ASSERT_TRUE(test::eventually([&] { return !stalled->requests().empty() && time.sleepers() > 0; }));
    // A second short of the limit, the request still waits.
    time.advance(59s);
    EXPECT_TRUE(mirrors_[1]->requests().empty());
    time.advance(1s);
  }
  installing.join();
  ASSERT_TRUE(status && *status) << (status ? status->error() : "");
  EXPECT_EQ(read(core_executable_path(root_)), executable("late"));
  EXPECT_TRUE(mirrors_[3]->requests().empty());

  const std::string official = release_.url(official_path());
  const std::string timed_out = "error sending request for url (" + official + ")";
  const auto lines = test::PageLog::get().with("IPv6 免流核心");
  const std::string m0 = mirrors_[0]->origin() + "/";
  const std::string m1 = mirrors_[1]->origin() + "/";
  const std::string m2 = mirrors_[2]->origin() + "/";
  const std::vector<std::string> expected = {
      "[INFO] 尝试下载 IPv6 免流核心: GitHub 官方源 (" + official + ")",
      "[WARN] IPv6 免流核心下载失败: GitHub 官方源: 请求失败: " + timed_out,
      "[INFO] 尝试下载 IPv6 免流核心: " + m0 + " (" + m0 + official + ")",
      "[WARN] IPv6 免流核心下载失败: " + m0 + ": 请求失败: error sending request for url (" + m0 + official + ")",
      "[INFO] 尝试下载 IPv6 免流核心: " + m1 + " (" + m1 + official + ")",
      "[WARN] IPv6 免流核心校验失败: " + m1 + ": 免流核心 SHA-256 校验失败，已拒绝安装",
      "[INFO] 尝试下载 IPv6 免流核心: " + m2 + " (" + m2 + official + ")",
      "[INFO] IPv6 免流核心下载成功: " + m2,
  };
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The lines begin with the date and time.
    EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
  }
}

TEST_F(CoreInstallTest, ArchivesWithoutASoundExecutableInstallNothing) {
  // Installed before: what every refusal below must leave alone.
  publish(gz(executable("earlier")));
  ASSERT_TRUE(install());
  const auto before = files();

  const std::string sound = gz(executable("sound") + std::string(100000, 'q'));
  std::string damaged = sound;
  for (std::size_t at = 20; at < 60; ++at) damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"not gzip", "MZ but no gzip", "invalid gzip header"},
      {"a ZIP archive", "PK\x03\x04" + std::string(100, 'z'), "invalid gzip header"},
      {"a damaged stream", damaged, "corrupt deflate stream"},
      {"a stream cut short", sound.substr(0, sound.size() / 2), "failed to fill whole buffer"},
      {"a Windows executable", gz("MZ\x90" + std::string(3000, 'p')), "免流核心文件无效"},
      {"nothing inside", gz(""), "免流核心文件无效"},
      {"a byte over the limit", gz(executable("big") + std::string(kCoreSizeLimit + 1 - executable("big").size(), '\0')),
       "免流核心文件无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.bytes);
    auto status = install();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(files(), before);
  }
  // Exactly the limit inflates.
  const std::string whole = executable("full") + std::string(kCoreSizeLimit - executable("full").size(), '\0');
  auto full = extract_core_executable(gz(whole));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->size(), kCoreSizeLimit);
}

// The Windows executable an older build installed is not this build's core: not installed, and
// the start's check does not take it.
TEST_F(CoreInstallTest, TheWindowsCoreOfAnOlderBuildIsNoInstallation) {
  fs::create_directories(root_);
  const std::string windows = "MZ\x90" + std::string(3000, 'p');
  std::ofstream(root_ / "mihomo-v1.19.31.exe", std::ios::binary) << windows;
  std::ofstream(root_ / "mihomo.sha256") << utils::sha256_hex(windows);
  auto status = runtime_->block_on(ipv6_status_snapshot(service_, root_)).value();
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->installed);
  EXPECT_EQ(verify_installed_core(root_).error(), "No such file or directory (os error 2)");
  publish(gz(executable("linux")));
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->installed);
  EXPECT_TRUE(verify_installed_core(root_));
}

// Once the new core is in place with its digest, the cores of other versions that
// earlier installations left go; one that a process still runs stays, and so do the files and
// folders that only look like cores.
TEST_F(CoreInstallTest, TheCoresOfOtherVersionsGoOnceTheNewOneIsInstalled) {
  fs::create_directories(root_ / "mihomo-v1.17.0");
  const std::vector<std::string> older = {"mihomo-v1.19.31.exe", "mihomo-v1.19.30", "mihomo-v1.18.0.exe"};
  const std::vector<std::string> alike = {"mihomo-vnext", "mihomo-v1.19.30.bak", "mihomo-v.exe", "notes.txt"};
  for (const auto& names : {older, alike}) {
    for (const std::string& name : names) std::ofstream(root_ / name) << "old core";
  }
  std::ofstream(dir_ / "elsewhere") << "not ours";
  fs::create_symlink(dir_ / "elsewhere", root_ / "mihomo-v1.16.0");
  const fs::path in_use = root_ / "mihomo-v1.19.29";
  fs::copy_file("/bin/sleep", in_use);
  fs::permissions(in_use, fs::perms::owner_all);
  platform::GameProcessSpec running;
  running.argv = {in_use.string(), "30"};
  auto process = platform::GameProcess::start(running).value();

  publish(gz(executable("new")));
  auto installed = install();
  (void)process->kill_group();
  (void)process->reap();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read(core_executable_path(root_)), executable("new"));
  for (const std::string& name : older) EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / name))) << name;
  for (const std::string& name : alike) EXPECT_EQ(read(root_ / name), "old core") << name;
  EXPECT_TRUE(fs::exists(in_use)) << "the core a process runs was removed";
  EXPECT_TRUE(fs::is_directory(root_ / "mihomo-v1.17.0"));
  EXPECT_TRUE(fs::is_symlink(root_ / "mihomo-v1.16.0"));
  EXPECT_EQ(read(dir_ / "elsewhere"), "not ours");
}

// An installation whose command is cancelled while the core is written keeps the tunnel's lock
// until the writing is over: a start cannot come in while the core is being replaced.
TEST_F(CoreInstallTest, ACancelledInstallationHoldsTheServiceUntilItsFilesAreWritten) {
  publish(gz(executable("new")));
  test::HeldFileStep held;
  host_.file_ops = &held.ops();
  ManagedIpv6Service managed;
  auto installing = runtime_->spawn([&]() -> boost::asio::awaitable<void> {
    auto service = co_await managed.lock();
    (void)co_await install_ipv6_core(*service, host_, root_);
  });
  ASSERT_TRUE(held.wait_entered());
  installing.abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool held_while_writing = managed.locked();
  held.release();
  (void)std::move(installing).wait();
  EXPECT_TRUE(held_while_writing) << "the lock went while the core was still being written";
  // The writing finishes either way (and uses the hooked file layer until then).
  EXPECT_TRUE(test::eventually([&] { return !managed.locked() && verify_installed_core(root_).has_value(); }));
}

TEST_F(CoreInstallTest, ARunningTunnelIsNotReplaced) {
  publish(gz(executable("x")));
  platform::GameProcessSpec running;
  running.argv = {"sleep", "30"};
  service_.core = CoreProcess{platform::GameProcess::start(running).value()};
  auto status = install();
  kill_core_process(*service_.core);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "请先停止 IPv6 免流再安装核心");
  EXPECT_TRUE(release_.requests().empty());
  EXPECT_FALSE(fs::exists(root_));
}

// Killed at any file step, the installation leaves whole files, and the start's check passes
// the core in place, old or new; a core torn beside those files never passes.
TEST(CoreInstallFilesTest, AKillAtEveryStepLeavesACoreTheStartAccepts) {
  test::TempDir dir;
  const fs::path root = dir / "ipv6";
  fs::create_directories(root);
  const std::string old_core = executable("old");
  const std::string new_core = executable("new") + std::string(200000, 'n');
  const auto install = [&](utils::FileOps& ops) { return static_cast<bool>(install_core_files(root, new_core, ops)); };
  const auto write_core = [&](const std::string& bytes) {
    std::ofstream(core_executable_path(root), std::ios::binary | std::ios::trunc) << bytes;
  };
  std::size_t steps = 0;
  ASSERT_TRUE(install_core_files(root, old_core));
  ASSERT_EQ(test::run_killed_at(0, install, &steps), 1000);
  ASSERT_GT(steps, 8u);
  bool saw_old = false;
  bool saw_new = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    ASSERT_TRUE(install_core_files(root, old_core));
    EXPECT_EQ(test::run_killed_at(step, install), SIGKILL);
    const std::string core = read(core_executable_path(root));
    ASSERT_TRUE(core == old_core || core == new_core);
    (core == old_core ? saw_old : saw_new) = true;
    auto checked = verify_installed_core(root);
    EXPECT_TRUE(checked) << checked.error();
    // Torn: the start of either core, or either with a byte more.
    for (const std::string& torn : {old_core.substr(0, 1000), new_core.substr(0, 150000), old_core + "x", new_core + "x"}) {
      write_core(torn);
      auto refused = verify_installed_core(root);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "免流核心 SHA-256 校验失败，已拒绝安装");
    }
    // The next installation from there finishes with the one digest of its core.
    write_core(core);
    ASSERT_TRUE(install_core_files(root, new_core));
    EXPECT_EQ(read(root / "mihomo.sha256"), utils::sha256_hex(new_core));
  }
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
}

TEST(CoreInstallFilesTest, TheStartsCheckReadsTheCoreAndItsDigest) {
  test::TempDir dir;
  const fs::path root = dir / "ipv6";
  fs::create_directories(root);
  auto missing = verify_installed_core(root);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  ASSERT_TRUE(install_core_files(root, executable("one")));
  EXPECT_TRUE(verify_installed_core(root));
  // Surrounding white space is trimmed; a digest in capitals never matches.
  std::ofstream(root / "mihomo.sha256", std::ios::trunc) << "  " << utils::sha256_hex(executable("one")) << "\r\n";
  EXPECT_TRUE(verify_installed_core(root));
  std::string upper = utils::sha256_hex(executable("one"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::ofstream(root / "mihomo.sha256", std::ios::trunc) << upper;
  EXPECT_EQ(verify_installed_core(root).error(), "免流核心 SHA-256 校验失败，已拒绝安装");
  fs::remove(root / "mihomo.sha256");
  EXPECT_EQ(verify_installed_core(root).error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
