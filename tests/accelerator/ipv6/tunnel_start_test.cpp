// The tunnel's start in the test's own process, in virtual time where it waits: the route probe
// in a network namespace of each kind, a core that never turns TUN on, one whose controller never
// answers, the start's file work kept off the runtime's workers, and the core an installation
// put in place.

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <future>
#include <vector>

#include "accelerator/ipv6/core_install.hpp"
#include "accelerator/ipv6/core_log.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "accelerator/ipv6/tunnel_start.hpp"
#include "accelerator/ipv6/warp_device.hpp"
#include "platform/game_process.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/child_run.hpp"
#include "support/eventually.hpp"
#include "support/held_file_step.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/ipv6_namespace.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/nbt/compression.hpp"
#include "utils/sha256.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Route = test::Ipv6Namespace::Route;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Ipv6RouteProbeTest, NeedsARouteFromAGlobalOrUniqueLocalAddress) {
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  struct Case {
    Route route;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {Route::None, "未检测到可用 IPv6 路由，请先认证校园网并连接 KELM-Student 或 KELM-V6"},
      {Route::FromLoopback, "未检测到可用 IPv6 地址"},
      {Route::FromUniqueLocal, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.route));
    test::Ipv6Namespace space(c.route);
    ASSERT_EQ(space.error(), "");
    auto probed = probe_ipv6_route("[2606:4700:103::1]:443");
    EXPECT_EQ(probed ? std::string() : probed.error(), c.error);
  }
}

// The fake core installed in a tunnel directory with a stored device, in a namespace with a
// unique-local route; the runtime is made inside it so its sockets are too.
class TunnelStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    space_.emplace(Route::FromUniqueLocal, true);
    ASSERT_EQ(space_->error(), "");
    runtime_ = runtime::Runtime::create({.workers = 2}).value();
    time_.emplace(*runtime_, runtime::VirtualTime::Mode::manual);
    fs::create_directories(root_);
    fs::copy_file(test::sibling_program("fake_core"), core_executable_path(root_));
    fs::permissions(core_executable_path(root_), fs::perms::owner_all);
    std::ofstream(root_ / "mihomo.sha256") << utils::sha256_hex(read(core_executable_path(root_)));
    ASSERT_TRUE(write_warp_device(
        root_, WarpDevice{"MHcCAQEEIGq47awOkJOFT7oHpyroHTFYJ3lJYvXLZk31VSyc2JyboAoGCCqGSM49AwEHoUQDQgAEn+gJ7M3kdGdmnNxQS/EU171hPcgpstfwpRCqLLNFF3enhWTU65TUmCm9gsjLxAb6Xcql3W2Z8+t9h7zYuAwdKw==",
                          "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE0Aueo7eHlYfY0LnuMyj71Gq2Zt1toQdtktBITJKRvij0qaiBu15u2MErJIVDfN0YbB1b1VGus4656NLB3VZ4pQ==",
                          "172.16.0.2", "2606:4700:110:8a36::2"}));
  }
  void TearDown() override {
    if (service_.core) kill_core_process(*service_.core);
    runtime_.reset();
    space_.reset();
  }

  // Runs the start, moving virtual time on in steps of the readiness poll until it is done.
  std::pair<utils::Result<void, std::string>, runtime::Duration> start_in_virtual_time(utils::FileOps* ops = nullptr) {
    Ipv6Host host{*time_, [this]() -> utils::Result<fs::path, std::string> { return dir_.path(); }, "", std::nullopt,
                  ops};
    std::optional<utils::Result<void, std::string>> outcome;
    std::atomic<bool> done = false;
    const runtime::TimePoint began = time_->now();
    std::thread starting([&] {
      outcome = runtime_->block_on(ipv6_tunnel_start(service_, host, root_, {})).value();
      done = true;
    });
    while (!done) {
      std::this_thread::sleep_for(2ms);
      if (time_->sleepers() > 0) time_->advance(250ms);
    }
    starting.join();
    return {std::move(*outcome), time_->now() - began};
  }

  std::optional<test::Ipv6Namespace> space_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<runtime::VirtualTime> time_;
  test::TempDir dir_;
  fs::path root_ = dir_ / "ipv6";
  Ipv6Service service_;
};

// A core that never reports TUN on, and one whose controller never answers a request, both end
// the readiness wait at 20 s with the time-out message; the stop that follows asks a silent
// controller for TUN off for its 8 s more. The core is gone and so is "config.json".
TEST_F(TunnelStartTest, ACoreThatNeverBecomesReadyIsStoppedAtTwentySeconds) {
  for (const auto& [kind, stopped_at] : {std::pair<const char*, std::chrono::seconds>{"FAKE_CORE_TUN_DELAY_MS", 20s},
                                         {"FAKE_CORE_SILENT", 28s}}) {
    SCOPED_TRACE(kind);
    const std::map<std::string, std::optional<std::string>> values = {
        {kind, std::string(kind) == "FAKE_CORE_SILENT" ? "1" : "never"}};
    test::ScopedEnvironment env(values);
    auto [outcome, waited] = start_in_virtual_time();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "免流核心启动超时，请检查 core.log");
    EXPECT_GE(waited, stopped_at);
    EXPECT_LT(waited, stopped_at + 1s);
    EXPECT_FALSE(service_.core);
    EXPECT_TRUE(service_.controller_secret.empty());
    EXPECT_FALSE(fs::exists(root_ / "config.json"));
    EXPECT_TRUE(fs::exists(root_ / "settings.json"));
  }
}

// The settings, the configuration and the record of the core's mark are flushed to disk from the
// blocking pool, never from a worker of the runtime.
TEST_F(TunnelStartTest, TheStartsFilesAreWrittenOnTheBlockingPool) {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> steps;
  test::HookedFileOps ops([&](const test::FileStep& step) -> std::optional<int> {
    const std::string name = step.path.filename().string();
    if (name.find("settings.json") != std::string::npos || name.find("config.json") != std::string::npos ||
        name.find("core-run.json") != std::string::npos) {
      std::lock_guard lock(mutex);
      steps.emplace_back(name, runtime::BlockingPool::on_pool_thread());
    }
    return std::nullopt;
  });
  const std::map<std::string, std::optional<std::string>> exits = {{"FAKE_CORE_EXIT_CODE", "1"}};
  test::ScopedEnvironment env(exits);
  auto [outcome, waited] = start_in_virtual_time(&ops);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("IPv6 免流核心已退出 (exit code: 1)")) << outcome.error();
  std::lock_guard lock(mutex);
  // Each file's creation, write, flush, close and rename at least.
  EXPECT_GE(steps.size(), 15u);
  for (const auto& [name, on_pool] : steps) EXPECT_TRUE(on_pool) << name;
}

// A start cancelled while its files are written (a wait that outlasts the cancellation) goes no
// further once they are: no core is left running that nobody waits for, and the configuration
// with its key and secret is taken back.
TEST_F(TunnelStartTest, AStartCancelledWhileItsFilesAreWrittenLaunchesNoCore) {
  test::HeldFileStep held(
      [](const test::FileStep& step) { return step.path.filename().string().find("core-run.json") != std::string::npos; });
  Ipv6Host host{*time_, [this]() -> utils::Result<fs::path, std::string> { return dir_.path(); }, "", std::nullopt,
                &held.ops()};
  auto starting = runtime_->spawn([&]() -> boost::asio::awaitable<void> {
    (void)co_await ipv6_tunnel_start(service_, host, root_, {});
  });
  ASSERT_TRUE(held.wait_entered());
  starting.abort();
  held.release();
  (void)std::move(starting).wait();
  EXPECT_FALSE(service_.core) << "a core was launched for a cancelled start";
  EXPECT_TRUE(service_.controller_secret.empty());
  EXPECT_FALSE(fs::exists(root_ / kConfigFile));
  EXPECT_FALSE(fs::exists(root_ / kCoreRunFile));
  EXPECT_TRUE(fs::exists(root_ / "settings.json"));
}

// An installation from the release's address puts in place the core that the start then runs.
TEST_F(TunnelStartTest, TheStartRunsTheCoreTheInstallationPutInPlace) {
  fs::remove(core_executable_path(root_));
  fs::remove(root_ / "mihomo.sha256");
  test::http::TestServer release;
  const std::string archive = nbt::compress(read(test::sibling_program("fake_core")), nbt::Compression::Gzip);
  const std::string path = "/" + utils::addresses::Endpoints{}.tunnel_core_publisher + "/mihomo/releases/download/v1.19.31/" +
                           std::string(kCoreArchiveName);
  release.route(path, test::http::static_file(archive));
  test::ScopedEndpoints endpoints([&](utils::addresses::Endpoints& table) {
    table.github_web = release.origin();
    table.github_download_mirrors.clear();
  });
  Ipv6Host host{runtime::real_sleeper(), [this]() -> utils::Result<fs::path, std::string> { return dir_.path(); },
                utils::sha256_hex(archive), std::nullopt, nullptr};
  auto installed = runtime_->block_on(install_ipv6_core(service_, host, root_)).value();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->installed);
  EXPECT_EQ(release.request_count(path), 1u);

  const std::map<std::string, std::optional<std::string>> exits = {{"FAKE_CORE_EXIT_CODE", "1"}};
  test::ScopedEnvironment env(exits);
  auto [outcome, waited] = start_in_virtual_time();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "IPv6 免流核心已退出 (exit code: 1)，请查看 " + (root_ / "core.log").string());
  EXPECT_NE(read(root_ / "core.log").find("fake core: starting in " + root_.string()), std::string::npos);
}

// The start reads and hashes the whole core on the blocking pool: a core file that takes its time
// (here a FIFO nobody writes yet) leaves the runtime's one worker free for other work.
TEST(TunnelStartWorkersTest, TheCoreIsReadOnTheBlockingPool) {
  if (!process_elevated()) GTEST_SKIP() << "the start needs user 0 or CAP_NET_ADMIN first";
  test::TempDir dir;
  const fs::path root = dir / "ipv6";
  fs::create_directories(root);
  ASSERT_EQ(::mkfifo(core_executable_path(root).c_str(), 0600), 0);
  std::ofstream(root / "mihomo.sha256") << utils::sha256_hex("core");
  auto runtime = runtime::Runtime::create({.workers = 1}).value();
  Ipv6Service service;
  Ipv6Host host{runtime::real_sleeper(), [&]() -> utils::Result<fs::path, std::string> { return dir.path(); }, "",
                std::nullopt, nullptr};
  std::optional<utils::Result<void, std::string>> outcome;
  std::thread starting([&] { outcome = runtime->block_on(ipv6_tunnel_start(service, host, root, {})).value(); });
  auto other = std::async(std::launch::async, [&] {
    return runtime->block_on([]() -> boost::asio::awaitable<int> { co_return 7; }()).value();
  });
  const bool served = other.wait_for(5s) == std::future_status::ready;
  // The core's bytes, whoever reads them: the start goes on and refuses them.
  const int writer = ::open(core_executable_path(root).c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "torn", 4), 4);
  ::close(writer);
  starting.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(other.get(), 7);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(), "免流核心 SHA-256 校验失败，已拒绝安装");
}

// The two ends of a core: the stop of one that runs, and a status that finds one ended.
struct EndCase {
  const char* what;
  std::vector<std::string> argv;
  bool stop;
};
const EndCase kEndCases[] = {{"the stop", {"sleep", "30"}, true},
                             {"a status that finds the core ended", {"/bin/sh", "-c", "exit 3"}, false}};

// A tunnel directory with a configuration and a run record, and the core of `c` in `service`
// with an output the test holds open: once the core is reaped, its end waits for that output
// (a second at most).
struct EndingCore {
  EndingCore(const EndCase& c, Ipv6Service& service) {
    fs::create_directories(root);
    std::ofstream(root / kConfigFile) << "{}";
    std::ofstream(root / kCoreRunFile) << "{}";
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    auto log = CoreLog::open(root / kCoreLogFile).value();
    log->start(output[0]);
    platform::GameProcessSpec spec;
    spec.argv = c.argv;
    service.core = CoreProcess{platform::GameProcess::start(spec).value(), "", std::move(log)};
    pid = service.core->process->pid();
    if (!c.stop) {
      EXPECT_TRUE(service.core->process->wait_exited_for(10s).value());
    }
  }
  ~EndingCore() {
    if (output[1] >= 0) ::close(output[1]);
  }
  EndingCore(const EndingCore&) = delete;
  EndingCore& operator=(const EndingCore&) = delete;

  // The core is reaped: what is left of its end is the wait for the output the test holds.
  bool reaped() const {
    return test::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s);
  }

  test::TempDir dir;
  fs::path root = dir / "ipv6";
  Ipv6Host host{runtime::real_sleeper(), [this]() -> utils::Result<fs::path, std::string> { return dir.path(); }, "",
                std::nullopt, nullptr};
  int output[2] = {-1, -1};
  pid_t pid = 0;
};

// The stop, and a status that finds the core ended, wait for the core's processes and the rest
// of its output on the blocking pool: an output the test keeps open holds that wait for a
// second, and meanwhile the runtime's one worker serves other work, which still finds the
// configuration the end removes last.
TEST(TunnelStartWorkersTest, TheCoresEndIsWaitedForOnTheBlockingPool) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    auto runtime = runtime::Runtime::create({.workers = 1}).value();
    Ipv6Service service;
    EndingCore core(c, service);
    const fs::path& root = core.root;
    std::thread ending([&] {
      if (c.stop) {
        EXPECT_TRUE(runtime->block_on(ipv6_tunnel_stop(service, core.host, root)).value());
      } else {
        EXPECT_FALSE(runtime->block_on(ipv6_status_snapshot(service, root)).value()->running);
      }
    });
    EXPECT_TRUE(core.reaped());
    const bool mid_end = runtime->block_on([&]() -> boost::asio::awaitable<bool> {
      co_return fs::exists(root / kConfigFile);
    }()).value();
    ending.join();
    EXPECT_TRUE(mid_end) << "the worker was held until the end was over";
    EXPECT_FALSE(fs::exists(root / kConfigFile));
    EXPECT_FALSE(service.core);
  }
}

// A stop, or a status that finds the core ended, that is cancelled while the core's end is under
// way keeps the service until that end is over: the next holder finds the core forgotten, its
// secret emptied and "config.json" and the run record gone, never the end still running under it.
TEST(TunnelStartWorkersTest, ACancelledEndHoldsTheServiceUntilTheCoreHasEnded) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    auto runtime = runtime::Runtime::create({.workers = 2}).value();
    ManagedIpv6Service managed;
    Ipv6Service& held = *runtime->block_on(managed.lock()).value();
    EndingCore core(c, held);
    const fs::path& root = core.root;
    held.started_at = 1;
    held.controller_secret = "secret";
    auto ending = runtime->spawn([&]() -> boost::asio::awaitable<void> {
      auto service = co_await managed.lock();
      if (c.stop) {
        (void)co_await ipv6_tunnel_stop(*service, core.host, root);
      } else {
        (void)co_await ipv6_status_snapshot(*service, root);
      }
    });
    ASSERT_TRUE(core.reaped());
    ending.abort();
    struct Seen {
      bool core = true;
      bool secret = true;
      bool config = true;
      bool record = true;
    };
    const Seen seen = runtime->block_on([&]() -> boost::asio::awaitable<Seen> {
      auto service = co_await managed.lock();
      co_return Seen{service->core.has_value(), !service->controller_secret.empty(), fs::exists(root / kConfigFile),
                     fs::exists(root / kCoreRunFile)};
    }()).value();
    (void)std::move(ending).wait();
    EXPECT_FALSE(seen.core);
    EXPECT_EQ(seen.secret, !c.stop) << "a status leaves the secret to the stop";
    EXPECT_FALSE(seen.config);
    EXPECT_FALSE(seen.record);
  }
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
