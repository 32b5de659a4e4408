#include "tasks/download/engine_runner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/http/test_server.hpp"
#include "tasks/download/body_writer.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/download/destination_turns.hpp"
#include "tasks/download/download_test_support.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::tasks::download {
namespace {

using namespace std::chrono_literals;
using olvex::test::http::pattern_bytes;
using olvex::test::http::RecordedRequest;
using olvex::test::http::Reply;
using olvex::test::http::sequence;
using olvex::test::http::static_file;
using olvex::test::http::TestServer;
using tasks::test::FakeHost;
using tasks::test::TempDir;
using utils::url::Url;

using ::olvex::test::sha1_hex;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file served from the Range each request asks for, cut (by FIN) after the given total
// positions, one per request; requests past the list get the rest in full.
olvex::test::http::Handler cutting_file(std::string data, std::vector<std::size_t> cuts) {
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  return [data = std::move(data), cuts = std::move(cuts), state](const RecordedRequest& request) {
    std::size_t start = 0;
    if (auto range = request.header("Range")) start = std::stoull(range->substr(6));
    std::size_t k;
    {
      std::lock_guard lock(state->first);
      k = state->second++;
    }
    Reply reply;
    reply.body = data.substr(start);
    if (start > 0) {
      reply.status = 206;
      reply.header("Content-Range",
                   "bytes " + std::to_string(start) + "-" + std::to_string(data.size() - 1) + "/" + std::to_string(data.size()));
    }
    if (k < cuts.size()) reply.cut_after = cuts[k] - start;
    return reply;
  };
}

class EngineRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { host_ = std::make_shared<FakeHost>(cache_.path()); }

  net::HttpClient make_client(bool follow) {
    net::ClientOptions options;
    options.routing = net::Routing{{"::127.0.0.1:" + std::to_string(server_.port())}, std::nullopt};
    options.follow_redirects = follow;
    options.read_timeout = 10s;
    return net::HttpClient::build(test::test_runtime().executor(), std::move(options)).value();
  }
  EngineDownloadRunner runner() {
    EngineOptions options(DownloadClients{make_client(true), make_client(false)},
                          [] { return net::SourcePriority{net::SourceType::Official, net::SourceType::BMCLAPIMirror}; },
                          time_);
    options.logger = log_.logger();
    return EngineDownloadRunner(std::move(options));
  }
  net::DownloadParam param(const std::string& path, std::optional<std::string> sha1 = std::nullopt) {
    net::DownloadParam p;
    p.src = Url::parse("http://files.example" + path).value();
    p.dest = "libraries/file.jar";
    p.sha1 = std::move(sha1);
    return p;
  }
  // Runs one download to its end; `before` may prepare the record and the disk.
  utils::Result<void, std::string> download(net::DownloadParam p,
                                            std::function<void(PTaskHandle&, const std::filesystem::path&)> before = {}) {
    PDownloadTask task = create_download_task_handle(host_, 3, std::string("group"), DownloadParam(std::move(p)));
    destination_ = task.destination;
    if (before) before(task.handle, task.destination);
    EngineDownloadRunner engine = runner();
    PreparedDownload prepared = engine.run_download_task(std::move(task), std::nullopt);
    record_ = prepared.handle;
    const runtime::TimePoint start = time_.now();
    auto result = test::run(std::move(prepared.operation));
    elapsed_ = time_.now() - start;
    return result;
  }
  std::vector<std::string> ranges_asked() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server_.requests()) out.push_back(r.path + " " + r.header("Range").value_or("-"));
    return out;
  }

  TempDir cache_;
  std::shared_ptr<FakeHost> host_;
  runtime::VirtualTime time_{test::test_runtime()};
  test::CapturedLog log_;
  TestServer server_;
  std::filesystem::path destination_;
  SharedTaskHandle record_;
  runtime::Duration elapsed_{};
};

TEST_F(EngineRunnerTest, ResumesAfterEachCutUntilTheFileIsWhole) {
  const std::string data = pattern_bytes(400'000);
  server_.route("/lib.jar", cutting_file(data, {50'000, 120'000, 333'333}));
  auto done = download(param("/lib.jar", sha1_hex(data)));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"/lib.jar -", "/lib.jar bytes=50000-", "/lib.jar bytes=120000-",
                                                      "/lib.jar bytes=333333-"}));
  EXPECT_EQ(read_file(destination_), data);
  EXPECT_FALSE(std::filesystem::exists(partial_path(destination_)));
  EXPECT_EQ(record_->snapshot().status, PTaskStatus::Completed);
  EXPECT_EQ(record_->snapshot().current, 400'000);
  EXPECT_EQ(elapsed_, 1s + 2s + 4s);
  EXPECT_EQ(log_.lines_with("Download failed (attempt ").size(), 3u);
}

TEST_F(EngineRunnerTest, AnUnsatisfiableRangeStartsTheFileOver) {
  const std::string data = pattern_bytes(1000);
  server_.route("/lib.jar", [data](const RecordedRequest& request) {
    return request.header("Range") ? Reply{.status = 416} : Reply{.body = data};
  });
  auto done = download(param("/lib.jar", sha1_hex(data)), [](PTaskHandle& h, const std::filesystem::path& dest) {
    std::filesystem::create_directories(dest.parent_path());
    std::ofstream(partial_path(dest), std::ios::binary) << std::string(500, 'o');
    h.desc.current = 500;
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"/lib.jar bytes=500-", "/lib.jar -"}));
  EXPECT_EQ(read_file(destination_), data);
}

TEST_F(EngineRunnerTest, AWrongChecksumIsFetchedAgainFromTheStart) {
  const std::string data = pattern_bytes(20'000);
  server_.route("/lib.jar", sequence({Reply{.body = pattern_bytes(20'000, 5)}, Reply{.body = data}}));
  auto done = download(param("/lib.jar", sha1_hex(data)));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"/lib.jar -", "/lib.jar -"}));
  EXPECT_EQ(read_file(destination_), data);
  EXPECT_EQ(log_.lines_with("SHA1 mismatch for ").size(), 1u);
}

// The folders written into are kept open between downloads: one removed in between (the
// download cache cleared, a library folder deleted) is made again and the next file lands in
// the new one, under its final name, with its descriptor beside it.
TEST_F(EngineRunnerTest, AFolderRemovedBetweenDownloadsIsMadeAgainForTheNext) {
  const std::string data = pattern_bytes(9'000);
  server_.route("/lib.jar", static_file(data));
  ASSERT_TRUE(download(param("/lib.jar", sha1_hex(data))));
  ASSERT_EQ(read_file(destination_), data);
  std::filesystem::remove_all(destination_.parent_path());
  std::filesystem::remove_all(cache_.path());
  std::filesystem::create_directories(cache_.path());
  auto again = download(param("/lib.jar", sha1_hex(data)));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(destination_), data);
  EXPECT_FALSE(std::filesystem::exists(partial_path(destination_)));
  auto desc = read_task_descriptor(cache_.path() / "task-3.json");
  ASSERT_TRUE(desc) << desc.error();
  EXPECT_EQ(desc->status, PTaskStatus::Completed);
}

TEST_F(EngineRunnerTest, AMissingFileMovesOnToTheFallbackAtOnce) {
  server_.route("/lib.jar", Reply{.status = 404});
  server_.route("/mirror/lib.jar", static_file("jar bytes"));
  net::DownloadParam p = param("/lib.jar");
  p.transfer_options.fallback_sources.push_back(Url::parse("http://mirror.example/mirror/lib.jar").value());
  auto done = download(std::move(p));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(destination_), "jar bytes");
  EXPECT_EQ(elapsed_, 0s);
}

TEST_F(EngineRunnerTest, ADownloadThatNeverWorksFailsWithTheLastText) {
  server_.route("/lib.jar", Reply{.status = 503});
  net::DownloadParam p = param("/lib.jar");
  p.transfer_options.retry_policy = net::DownloadRetryPolicy::resumable(3);
  auto done = download(std::move(p));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "HTTP status server error (503 Service Unavailable) for url (http://files.example/lib.jar)");
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(elapsed_, 1s + 2s);
  EXPECT_FALSE(std::filesystem::exists(destination_));
}

TEST_F(EngineRunnerTest, ACancelledTaskIsNeverRequested) {
  server_.route("/lib.jar", static_file("x"));
  auto done = download(param("/lib.jar"), [](PTaskHandle& h, const std::filesystem::path&) {
    h.desc.status = PTaskStatus::Cancelled;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(server_.requests().size(), 0u);
}

// Two tasks that download to one file (two groups asking for the same library) take turns: the
// second starts only once the first has put its file in place, so neither writes into the
// other's partial file, and each ends with a whole file of its own.
TEST_F(EngineRunnerTest, DownloadsToOneDestinationRunOneAfterAnother) {
  const std::string bodies[] = {pattern_bytes(300'000, 1), pattern_bytes(300'000, 2)};
  std::filesystem::path destination;
  std::mutex mutex;
  std::vector<int> order;
  // Whether, when the later request arrived, the file in place was the earlier one's, whole.
  std::optional<bool> earlier_in_place;
  for (int k : {0, 1}) {
    server_.route(k == 0 ? "/one.jar" : "/two.jar", [&, k](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      order.push_back(k);
      if (order.size() == 2) earlier_in_place = read_file(destination) == bodies[order[0]];
      return Reply{.body = bodies[k], .piece_size = 16 * 1024, .piece_delay = 5ms};
    });
  }
  EngineDownloadRunner engine = runner();
  std::vector<PreparedDownload> prepared;
  for (auto [id, path] : {std::pair{4u, "/one.jar"}, std::pair{5u, "/two.jar"}}) {
    PDownloadTask task = create_download_task_handle(host_, id, std::string("group"), DownloadParam(param(path)));
    destination = task.destination;
    prepared.push_back(engine.run_download_task(std::move(task), std::nullopt));
  }
  auto a = test::test_runtime().spawn(std::move(prepared[0].operation));
  auto b = test::test_runtime().spawn(std::move(prepared[1].operation));
  auto a_done = std::move(a).wait();
  auto b_done = std::move(b).wait();
  ASSERT_TRUE(a_done && *a_done);
  ASSERT_TRUE(b_done && *b_done);
  ASSERT_EQ(order.size(), 2u);
  ASSERT_TRUE(earlier_in_place.has_value());
  EXPECT_TRUE(*earlier_in_place) << "the second transfer began before the first had ended";
  EXPECT_TRUE(read_file(destination) == bodies[order[1]]);
  for (const PreparedDownload& p : prepared) EXPECT_EQ(p.handle->status(), PTaskStatus::Completed);
  EXPECT_EQ(destinations_in_use(), 0u);
}

}  // namespace
}  // namespace olvex::tasks::download
