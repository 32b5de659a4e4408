// Downloads through the whole task system: a group scheduled on the task monitor, its runs
// started by the monitor loop, each one the engine's attempt loop against the loopback server.

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "tasks/download/body_writer.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::tasks::download {
namespace {

using namespace std::chrono_literals;
using olvex::test::http::pattern_bytes;
using olvex::test::http::Reply;
using olvex::test::http::static_file;
using olvex::test::http::TestServer;
using tasks::test::eventually;
using tasks::test::FakeHost;
using tasks::test::TempDir;

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// with non-empty contents below.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TaskSystemDownloadTest, AScheduledGroupDownloadsResumesAndRecordsItsFailures) {
  TestServer server;
  const std::string big = pattern_bytes(600'000);
  // The counter is shared between this test and the stored handler, and atomic because requests
  // are answered while the test runs.
  auto served = std::make_shared<std::atomic<int>>(0);
  // The first request gets 200,000 of 600,000 bytes and a cut connection; later ones go to the
  // static file, which honours Range. Big.bin thus needs a second attempt to complete.
  server.route("/big.bin", [big, served, file = static_file(big)](const olvex::test::http::RecordedRequest& request) {
    // The first answer names the file's version, so what it leaves may be resumed.
    if (served->fetch_add(1) == 0) return Reply{.body = big, .cut_after = 200'000}.header("ETag", "\"v1\"");
    return file(request);
  });
  server.route("/small.txt", static_file("small"));
  server.route("/missing.bin", Reply{.status = 404});

  TempDir dir;
  std::unique_ptr<runtime::Runtime> rt = tasks::test::make_runtime();
  runtime::VirtualTime time(*rt);
  auto host = std::make_shared<FakeHost>(dir.path(), &time, &time);
  // A fixed count of 2 for three files keeps the scheduling independent of any automatic choice of
  // concurrency.
  host->edit_settings([](TaskSettings& s) {
    s.transmission.auto_concurrent = false;
    s.transmission.concurrent_count = 2;
  });
  // The route leads files.example to the loopback server, so the URLs in messages stay the same
  // whichever port the server got.
  auto client = [&](bool follow) {
    net::ClientOptions options;
    options.routing = net::Routing{{"::127.0.0.1:" + std::to_string(server.port())}, std::nullopt};
    options.follow_redirects = follow;
    options.read_timeout = 10s;
    return net::HttpClient::build(rt->executor(), std::move(options)).value();
  };
  // The engine takes a pair of clients, the first following redirects and the second not.
  auto runner = std::make_shared<EngineDownloadRunner>(
      EngineOptions(DownloadClients{client(true), client(false)}, [] { return net::fallback_source_priority(); }, time));
  auto monitor = std::make_unique<TaskMonitor>(host, runner, *rt);
  auto loop = rt->spawn(task_monitor_loop(*monitor));

  auto param = [](const std::string& path, const std::string& dest) {
    net::DownloadParam p;
    p.src = utils::url::Url::parse("http://files.example" + path).value();
    p.dest = dest;
    return PTaskParam::of(DownloadParam(std::move(p)));
  };
  auto group = schedule_task_group(
      *monitor, "test?files", {param("/big.bin", "big.bin"), param("/small.txt", "sub/small.txt"), param("/missing.bin", "m.bin")},
      false);
  ASSERT_TRUE(group) << group.error();
  ASSERT_EQ(group->task_descs.size(), 3u);

  // Handles are taken right after scheduling. One that was not found stays null, and the wait
  // below then never succeeds.
  std::vector<SharedTaskHandle> handles;
  for (const PDesc& desc : group->task_descs) handles.push_back(monitor->tasks.find(desc.task_id));
  // Waits for an ended status, not for success, since the third task is meant to fail.
  ASSERT_TRUE(eventually([&] {
    for (const auto& h : handles) {
      if (!h || !is_ended(h->status())) return false;
    }
    return true;
  }));

  EXPECT_EQ(handles[0]->status(), PTaskStatus::Completed);
  EXPECT_EQ(handles[1]->status(), PTaskStatus::Completed);
  EXPECT_EQ(handles[2]->status(), PTaskStatus::Failed);
  EXPECT_EQ(read_file(dir.path() / "big.bin"), big);
  EXPECT_EQ(read_file(dir.path() / "sub" / "small.txt"), "small");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.bin"));
  // The partial file of the cut attempt must be gone once the resumed one has completed.
  EXPECT_FALSE(std::filesystem::exists(partial_path(dir.path() / "big.bin")));
  // The resumed request asked only for what the cut left out.
  std::vector<std::string> big_ranges;
  // A "-" stands for a request without a Range header, as the first attempt must send.
  for (const auto& r : server.requests()) {
    if (r.path == "/big.bin") big_ranges.push_back(r.header("Range").value_or("-"));
  }
  ASSERT_EQ(big_ranges.size(), 2u);
  EXPECT_EQ(big_ranges[0], "-");
  // The exact offset is left open, because it depends on how many bytes were counted before the
  // cut. "bytes=0-" would mean that nothing was kept.
  EXPECT_TRUE(big_ranges[1].starts_with("bytes=") && big_ranges[1] != "bytes=0-") << big_ranges[1];
  bool failure_reported = false;
  // The failure has to reach the host as a progress event, not just end up in the task's status.
  // The text names files.example, not the loopback address.
  for (const std::string& line : host->lines_of("task:progress-update")) {
    if (line.find("HTTP status client error (404 Not Found) for url (http://files.example/missing.bin)") !=
        std::string::npos) {
      failure_reported = true;
    }
  }
  EXPECT_TRUE(failure_reported);

  // The loop and every run go before the monitor, and the clients before the runtime.
  loop.abort();
  (void)std::move(loop).wait();
  // The aborted loop is waited for first; then the runtime's task count must fall to zero before
  // the monitor those tasks use is destroyed.
  EXPECT_TRUE(eventually([&] { return rt->live_tasks() == 0; }));
  monitor.reset();
  runner.reset();
  rt->shutdown();
}

}  // namespace
}  // namespace olvex::tasks::download
