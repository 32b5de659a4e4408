/*
 * Runs single download attempts against a loopback server and checks the bytes on disk, the task
 * record, the requests sent and the verdict returned. The fixture's make_task() makes a record and
 * a destination, and transfer() runs one attempt to its end. What one attempt leaves to the next
 * is the partial file, its validator and the record's `current`, so tests stage a resume by
 * setting these before transfer(). Some tests replace system calls behind the writer for the whole
 * process and put them back afterwards. The verdict functions are also tested alone, without a
 * server.
 */
#include "tasks/download/transfer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "support/digest.hpp"
#include "support/http/test_server.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/download/body_writer.hpp"
#include "tasks/download/download_test_support.hpp"
#include "tasks/download/part_validator.hpp"
#include "tasks/download/transfer_verdict.hpp"
#include "tasks/net/body_buffers.hpp"
#include "tasks/task_test_support.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks::download {
namespace {

using namespace std::chrono_literals;
using olvex::test::http::pattern_bytes;
using olvex::test::http::RangeMode;
using olvex::test::http::RecordedRequest;
using olvex::test::http::redirect_reply;
using olvex::test::http::Reply;
using olvex::test::http::static_file;
using olvex::test::http::TestServer;
using tasks::test::FakeHost;
using tasks::test::TempDir;
using test::run;
using utils::url::Url;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

using ::olvex::test::sha1_hex;

// A missing file reads as an empty string, so where absence matters the tests check for existence
// separately.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the folder if needed and replaces old content. The temporary stream closes at the end of
// the statement, so the bytes are in the file when the function returns.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(TransferVerdictTest, EveryStatusHasItsVerdictAndText) {
  const Url source = url_of("https://files.example/a.jar");
  const Url elsewhere = url_of("https://cdn.example/a.jar");
  struct Case {
    std::uint16_t status;
    std::int64_t start;
    // A reference to one of the two URLs above, which outlive the table.
    const Url& answered;
    std::optional<RetryAction> action;  // none: accepted
    bool reset;
    std::string message;
  };
  const std::string client = "HTTP status client error (";
  const std::string server = "HTTP status server error (";
  const std::string at_source = ") for url (https://files.example/a.jar)";
  const std::string at_cdn = ") for url (https://cdn.example/a.jar)";
  // Any 2xx is accepted, whatever the start. 403, 408, 425, 429 and 5xx are retried. A 404 from
  // the source itself moves on to the next source, but from an address reached by redirect it is
  // retried. A 416 resets the progress only when the request started past zero: at start 10 it
  // means retry from scratch, at start 0 the source is given up. Statuses outside 2xx, 4xx and 5xx
  // name the source in their text, even when another URL answered.
  const Case cases[] = {
      {200, 0, source, std::nullopt, false, ""},
      {206, 0, source, std::nullopt, false, ""},
      {299, 5, source, std::nullopt, false, ""},
      {403, 0, source, RetryAction::Retry, false, client + "403 Forbidden" + at_source},
      {408, 0, source, RetryAction::Retry, false, client + "408 Request Timeout" + at_source},
      {425, 0, source, RetryAction::Retry, false, client + "425 <unknown status code>" + at_source},
      {429, 0, source, RetryAction::Retry, false, client + "429 Too Many Requests" + at_source},
      {404, 0, source, RetryAction::NextSource, false, client + "404 Not Found" + at_source},
      {410, 0, source, RetryAction::NextSource, false, client + "410 Gone" + at_source},
      {404, 0, elsewhere, RetryAction::Retry, false, client + "404 Not Found" + at_cdn},
      {416, 10, source, RetryAction::Retry, true, client + "416 Range Not Satisfiable" + at_source},
      {416, 0, source, RetryAction::NextSource, false, client + "416 Range Not Satisfiable" + at_source},
      {401, 0, source, RetryAction::NextSource, false, client + "401 Unauthorized" + at_source},
      {402, 0, source, RetryAction::NextSource, false, client + "402 Payment Required" + at_source},
      {418, 0, source, RetryAction::NextSource, false, client + "418 I'm a teapot" + at_source},
      {499, 0, source, RetryAction::NextSource, false, client + "499 <unknown status code>" + at_source},
      {500, 0, source, RetryAction::Retry, false, server + "500 Internal Server Error" + at_source},
      {503, 0, elsewhere, RetryAction::Retry, false, server + "503 Service Unavailable" + at_cdn},
      {599, 0, source, RetryAction::Retry, false, server + "599 <unknown status code>" + at_source},
      {302, 0, elsewhere, RetryAction::NextSource, false, "unexpected HTTP status 302 Found for url (https://files.example/a.jar)"},
      {101, 0, source, RetryAction::NextSource, false,
       "unexpected HTTP status 101 Switching Protocols for url (https://files.example/a.jar)"},
      {600, 0, source, RetryAction::NextSource, false,
       "unexpected HTTP status 600 <unknown status code> for url (https://files.example/a.jar)"},
  };
  for (const Case& c : cases) {
    // The empty phrase makes the text fall back to the standard one, or to "<unknown status code>"
    // for numbers such as 425 that have none here.
    auto verdict = judge_status(c.status, "", c.answered, source, c.start);
    if (!c.action) {
      EXPECT_FALSE(verdict) << c.status;
      continue;
    }
    ASSERT_TRUE(verdict) << c.status;
    EXPECT_EQ(verdict->action, *c.action) << c.status;
    EXPECT_EQ(verdict->reset_progress, c.reset) << c.status;
    EXPECT_EQ(verdict->message, c.message) << c.status;
  }
  // The server's own phrase stands when it differs from the standard one.
  auto own = judge_status(503, "Busy Right Now", source, source, 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->message, server + "503 Busy Right Now" + at_source);
}

TEST(TransferVerdictTest, ContentRangeStart) {
  // Passing no value leaves the header out altogether, which is different from an empty or
  // malformed one.
  auto start_of = [](std::optional<std::string> value) {
    net::Headers headers;
    if (value) headers.add("Content-Range", *value);
    return content_range_start(headers);
  };
  EXPECT_EQ(start_of("bytes 100-199/200"), 100);
  // Extra spaces and a plus sign are tolerated, and the next line shows that nothing after the
  // first number is needed: just the start is read.
  EXPECT_EQ(start_of("bytes  +42 -50/60"), 42);
  EXPECT_EQ(start_of("bytes 7"), 7);
  // The largest signed 64-bit value still fits; one more, two lines down, gives no value instead
  // of turning negative.
  EXPECT_EQ(start_of("bytes 9223372036854775807-"), INT64_MAX);
  EXPECT_EQ(start_of(std::nullopt), std::nullopt);
  EXPECT_EQ(start_of("bytes 9223372036854775808-"), std::nullopt);
  EXPECT_EQ(start_of("Bytes 1-2/3"), std::nullopt);
  EXPECT_EQ(start_of("bytes x-2/3"), std::nullopt);
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, \x80 would swallow the 1.
  EXPECT_EQ(start_of("bytes \x80" "1-2/3"), std::nullopt);
}

// One download task against the loopback server: its record, its partial file and its
// destination in a temporary download cache.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { host_ = std::make_shared<FakeHost>(cache_.path()); }

  // Reads read_timeout_ when called, so a test that wants another limit must set it before it
  // starts the attempt.
  net::HttpClient make_client(bool follow) {
    net::ClientOptions options;
    // Other host names lead to the loopback server too: files.example and cdn.example both arrive
    // here, told apart only by the URL in messages.
    options.routing = net::Routing{{"::127.0.0.1:" + std::to_string(server_.port())}, std::nullopt};
    options.follow_redirects = follow;
    options.read_timeout = read_timeout_;
    return net::HttpClient::build(test::test_runtime().executor(), std::move(options)).value();
  }

  // Each call makes a new record with the same id 7 and the same destination, and forgets an
  // earlier SHA-1 unless one is passed. Files on disk are left alone, so a test that calls this in
  // a loop must remove what the last round left.
  void make_task(const std::string& path, std::optional<std::string> sha1 = std::nullopt) {
    param_.src = url_of("http://files.example" + path);
    param_.dest = "mods/file.jar";
    param_.sha1 = std::move(sha1);
    PDownloadTask task = create_download_task_handle(host_, 7, std::string("group"), DownloadParam(param_));
    destination_ = task.destination;
    record_ = std::make_shared<TaskHandleCell>(std::move(task.handle));
  }

  // Builds new clients for every attempt, so two attempts share no connection. Without a `source`
  // the attempt uses the task's own URL; destination_ is read here, so a test may change it after
  // make_task().
  TransferInput input(std::optional<std::string> source = std::nullopt) {
    return TransferInput{source ? url_of(*source) : param_.src, std::make_shared<const net::DownloadParam>(param_),
                         DownloadClients{make_client(true), make_client(false)},
                         std::nullopt, destination_, record_, log_.logger()};
  }
  AttemptResult<void> transfer(std::optional<std::string> source = std::nullopt) {
    return run(download_transfer(input(std::move(source))));
  }
  // Changes the count alone. The partial file must be written to match, because an attempt resumes
  // from the smaller of the two.
  void set_current(std::int64_t current) {
    record_->write([&](PTaskHandle& h) { h.desc.current = current; });
  }
  std::int64_t current() const { return record_->snapshot().current; }
  std::filesystem::path part() const { return partial_path(destination_); }
  // One entry per request in the order recorded, with "(none)" for a request without Range. It is
  // not filtered by path, so loops call clear_requests() first.
  std::vector<std::string> ranges_asked() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server_.requests()) out.push_back(r.header("Range").value_or("(none)"));
    return out;
  }
  // Waits (in real time, the body is real) until the record has counted some bytes.
  void wait_for_bytes() {
    // Gives up after 500 waits of 10 ms, about 5 seconds. The fatal check below ends just this
    // helper, not the calling test.
    for (int i = 0; i < 500 && current() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(current(), 0);
  }

  TempDir cache_;
  std::shared_ptr<FakeHost> host_;
  test::CapturedLog log_;
  TestServer server_;
  std::chrono::milliseconds read_timeout_ = 10s;
  net::DownloadParam param_;
  std::filesystem::path destination_;
  SharedTaskHandle record_;
};

TEST_F(TransferTest, DownloadsChecksAndPutsTheFileInPlace) {
  const std::string data = pattern_bytes(300'000);
  server_.route("/a.jar", static_file(data));
  make_task("/a.jar", sha1_hex(data));
  auto done = transfer();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(destination_), data);
  EXPECT_FALSE(std::filesystem::exists(part()));
  const PDesc desc = record_->snapshot();
  EXPECT_EQ(desc.status, PTaskStatus::Completed);
  EXPECT_EQ(desc.current, 300'000);
  EXPECT_EQ(desc.total, 300'000);
  // A new record counts nothing, so the first request asks for the whole file.
  EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"(none)"}));
  const auto events = host_->lines_of("task:progress-update");
  ASSERT_GE(events.size(), 2u);
  // Only the first and last events are fixed; the number of progress reports between them is free.
  EXPECT_NE(events.front().find("\"Started\""), std::string::npos) << events.front();
  EXPECT_NE(events.back().find("\"Completed\""), std::string::npos) << events.back();
}

TEST_F(TransferTest, ABodyOfManyBatchesIsWrittenAndCheckedOnTheWay) {
  // The second argument selects a different byte pattern, which lets tests make bodies of equal
  // size and unequal content.
  const std::string data = pattern_bytes(3'500'000, 3);
  server_.route("/big.jar", static_file(data));
  make_task("/big.jar", sha1_hex(data));
  ASSERT_TRUE(transfer());
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data, which EXPECT_EQ
  // would do.
  EXPECT_TRUE(read_file(destination_) == data);

  // Resumed: the digest starts with the bytes already on disk.
  make_task("/big.jar", sha1_hex(data));
  std::filesystem::remove(destination_);
  // File and count both say 1,500,000, so the request starts there. No validator stands beside the
  // partial file; the task's SHA-1 is what permits the resume.
  write_file(part(), data.substr(0, 1'500'000));
  set_current(1'500'000);
  server_.clear_requests();
  auto resumed = transfer();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"bytes=1500000-"}));
  EXPECT_TRUE(read_file(destination_) == data);

  // Old bytes on disk that are not the file's: the check over the whole file catches them.
  make_task("/big.jar", sha1_hex(data));
  std::filesystem::remove(destination_);
  // The server sends the right last 2,000,000 bytes and the length adds up, so only a digest that
  // includes the old 1,500,000 bytes can tell that the file is wrong.
  write_file(part(), std::string(1'500'000, 'x'));
  set_current(1'500'000);
  auto spliced = transfer();
  ASSERT_FALSE(spliced);
  // Without the reset the next attempt would build on the same bad bytes again.
  EXPECT_TRUE(spliced.error().reset_progress);
  EXPECT_NE(spliced.error().message.find("SHA1 mismatch for "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(destination_));
}

// A destination is written to the file its path names however the path is written: plainly (split
// by its text) or with doubled separators, "." and ".." (split by the path object), for a body
// written in one go and for one of many batches.
TEST_F(TransferTest, EveryWayOfWritingTheDestinationReachesTheFileItNames) {
  const std::string small = pattern_bytes(20'000, 5);
  const std::string large = pattern_bytes(3'500'000, 6);
  server_.route("/small.jar", static_file(small));
  server_.route("/large.jar", static_file(large));
  const std::string root = cache_.path().native();
  const char* written[] = {"/plain/file.jar", "/doubled//file.jar", "/dot/./file.jar", "/up/sub/../file.jar"};
  for (const char* tail : written) {
    for (const auto* body : {&small, &large}) {
      SCOPED_TRACE(std::string(tail) + (body == &small ? " small" : " large"));
      make_task(body == &small ? "/small.jar" : "/large.jar", sha1_hex(*body));
      // Replaces the destination make_task() chose with the spelling under test; input() picks it
      // up from here.
      destination_ = std::filesystem::path(root + tail);
      // For "/up/sub/../file.jar" the folder `sub` must really exist, because the system resolves
      // ".." by walking through it.
      std::filesystem::create_directories(destination_.parent_path());
      auto done = transfer();
      ASSERT_TRUE(done) << done.error().message;
      // The spelling is reduced by text: "/up/sub/../file.jar" becomes "/up/file.jar". Reading
      // through that name proves the file did not land elsewhere.
      const std::filesystem::path named = destination_.lexically_normal();
      EXPECT_TRUE(read_file(named) == *body);
      EXPECT_FALSE(std::filesystem::exists(partial_path(named)));
      // Removed so that the next body has to put the file there itself.
      std::filesystem::remove(named);
    }
  }
}

// The batches of a large body go back as windows once written and hashed: while another large
// body is arriving (held here), the ones handed back after this body's end are kept for it.
TEST_F(TransferTest, ALargeBodysBatchesGoBackAsWindowsOnceWritten) {
  const std::string data = pattern_bytes(8'000'000, 4);
  server_.route("/big.jar", static_file(data));
  make_task("/big.jar", sha1_hex(data));
  net::BodyBuffers& windows = net::response_body_buffers();
  {
    // As long as this object lives, one large body counts as arriving, so buffers handed back are
    // kept. Its scope ends before the last check, which expects them to be released.
    net::BodyBuffers::Arrival another(windows);
    auto done = transfer();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(read_file(destination_) == data);
    EXPECT_GT(windows.kept(), 0u);
  }
  EXPECT_EQ(windows.kept(), 0u);
}

TEST_F(TransferTest, ALargeBodyCutShortKeepsEveryByteReadAndResumesToTheRightDigest) {
  // Several batches arrive before the cut: each must be on disk, in its place, before the
  // attempt ends, and the next attempt's digest must take them from the file.
  const std::string data = pattern_bytes(6'000'000, 5);
  // The second cut comes one byte before the end, the closest a body can get to complete while
  // still being short.
  for (const std::size_t cut_after : {std::size_t{2'500'000}, std::size_t{5'999'999}}) {
    SCOPED_TRACE(cut_after);
    server_.route("/big.jar", Reply{.body = data, .cut_after = cut_after, .cut = Reply::Cut::Fin});
    make_task("/big.jar", sha1_hex(data));
    // The previous round ended with a complete file, which would make the check for a missing
    // destination fail.
    std::filesystem::remove(destination_);
    std::filesystem::remove(part());
    auto first = transfer();
    ASSERT_FALSE(first);
    EXPECT_FALSE(std::filesystem::exists(destination_));
    const std::string on_disk = read_file(part());
    // The connection ends in an orderly way, so every byte sent before the cut arrives and the
    // size can be compared exactly.
    EXPECT_EQ(on_disk.size(), cut_after);
    EXPECT_TRUE(on_disk == data.substr(0, on_disk.size()));
    // The count must equal the file's size; a larger count would claim bytes that are not there, a
    // smaller one would fetch some again.
    EXPECT_EQ(current(), static_cast<std::int64_t>(on_disk.size()));

    server_.route("/big.jar", static_file(data));
    // Same record and same partial file: this attempt continues at the cut, and the SHA-1 passes
    // only if the bytes already on disk were hashed first.
    auto second = transfer();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(read_file(destination_) == data);
  }
}

TEST_F(TransferTest, AWriteThatFailsPartWayThroughALargeBodyFailsTheFileAndRenamesNothing) {
  // The partial file is a device that takes no bytes: the first write of the body fails while
  // the rest is still coming. The attempt must end with the system's text, not wait for the
  // body, and leave the final name alone.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string data = pattern_bytes(8'000'000, 7);
  // 8,000,000 bytes in pieces of 65,536 make 123 pieces, 1 ms apart, so the body is still arriving
  // when the first write fails.
  server_.route("/big.jar", Reply{.body = data, .piece_size = 64 * 1024, .piece_delay = 1ms});
  make_task("/big.jar", sha1_hex(data));
  std::filesystem::create_directories(part().parent_path());
  // Opening the partial path follows the link, and /dev/full answers writes with ENOSPC, which is
  // error 28.
  std::filesystem::create_symlink("/dev/full", part());
  auto done = transfer();
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("os error 28"), std::string::npos) << done.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination_));
  EXPECT_EQ(record_->snapshot().status == PTaskStatus::Completed, false);
  // Removes the link itself, not the device it points to.
  std::filesystem::remove(part());
}

// Write-back calls that fail the way the disk would: the start of a range's write, or the wait
// for one, answers EIO.
std::atomic<unsigned> g_failing_flags{0};
// Fails a call that carries any of the masked flags and hands the others to the system, so a case
// can break the start of a write and leave the waiting intact, or the reverse.
int failing_write_back(int fd, off_t offset, off_t bytes, unsigned int flags) {
  if ((flags & g_failing_flags.load()) != 0) {
    errno = EIO;
    return -1;
  }
  return ::sync_file_range(fd, offset, bytes, flags);
}

TEST_F(TransferTest, ALargeBodyWhoseWriteToDiskFailsFailsTheFileAndRenamesNothing) {
  struct Case {
    const char* what;
    unsigned failing;
    std::size_t size;
  };
  // The two bodies differ in size as well as in the step that breaks: 12,000,000 bytes for the
  // start of a write, 3,000,000 for the wait for the last range.
  for (const Case& c : {Case{"starting a range's write", SYNC_FILE_RANGE_WRITE, 12'000'000},
                        Case{"waiting for the last range", SYNC_FILE_RANGE_WAIT_AFTER, 3'000'000}}) {
    SCOPED_TRACE(c.what);
    const std::string data = pattern_bytes(c.size, 11);
    server_.route("/big.jar", static_file(data));
    make_task("/big.jar", sha1_hex(data));
    g_failing_flags = c.failing;
    const WriteBackCall before = replace_write_back_call(&failing_write_back);
    auto done = transfer();
    // The real call goes back before the assertions, because a fatal one returns from the test and
    // would leave the failing call in place for later tests.
    replace_write_back_call(before);
    g_failing_flags = 0;
    ASSERT_FALSE(done);
    // Error 5 is EIO. The data was already handed to the file system, yet the attempt may not
    // report success until the write-back has been confirmed.
    EXPECT_NE(done.error().message.find("os error 5"), std::string::npos) << done.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination_));
    EXPECT_NE(record_->snapshot().status, PTaskStatus::Completed);
  }
}

TEST_F(TransferTest, ACancelledTaskIsNotStarted) {
  server_.route("/a.jar", static_file("abc"));
  make_task("/a.jar");
  write_file(part(), "old");
  record_->write([](PTaskHandle& h) { h.desc.status = PTaskStatus::Cancelled; });
  // Drops the events from setting up the task, so that the check at the end sees only what the
  // attempt sent.
  host_->clear();
  // Cancellation is not a failure: the attempt returns success without sending a request or
  // touching the partial file.
  ASSERT_TRUE(transfer());
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_EQ(read_file(part()), "old");
  EXPECT_TRUE(host_->events().empty());
}

TEST_F(TransferTest, ResumesFromTheBytesTheRecordAndThePartialFileAgreeOn) {
  const std::string data = pattern_bytes(2000);
  server_.route("/a.jar", static_file(data));
  struct Case {
    const char* what;
    std::int64_t current;
    std::optional<std::size_t> on_disk;  // none: no partial file
    std::string range;
  };
  // The start is the smaller of count and file size: min(0, 1500) = 0 sends no Range, min(1000,
  // 600) = 600, min(1000, 1500) = 1000. A missing file counts as 0.
  const Case cases[] = {
      {"nothing counted, a file left", 0, 1500, "(none)"},
      {"more counted than on disk", 1000, 600, "bytes=600-"},
      {"more on disk than counted", 1000, 1500, "bytes=1000-"},
      {"no file", 1000, std::nullopt, "(none)"},
  };
  for (const Case& c : cases) {
    make_task("/a.jar", sha1_hex(data));
    std::filesystem::remove(destination_);
    std::filesystem::remove(part());
    // The partial bytes are the file's own, but the tail past `current` is garbage.
    if (c.on_disk) write_file(part(), data.substr(0, std::min<std::size_t>(*c.on_disk, c.current)) +
                                          std::string(*c.on_disk - std::min<std::size_t>(*c.on_disk, c.current), '!'));
    set_current(c.current);
    server_.clear_requests();
    auto done = transfer();
    ASSERT_TRUE(done) << c.what << ": " << done.error().message;
    EXPECT_EQ(ranges_asked(), (std::vector<std::string>{c.range})) << c.what;
    // In the third case bytes 1000 to 1499 on disk are '!'. They must be overwritten or cut off,
    // or the content and the SHA-1 would be wrong.
    EXPECT_EQ(read_file(destination_), data) << c.what;
  }
}

TEST_F(TransferTest, AServerThatIgnoresRangeRewritesTheFileFromZero) {
  const std::string data = pattern_bytes(1000);
  // The server answers 200 with all 1000 bytes although the request asked for those from 400 on.
  server_.route("/a.jar", static_file(data, RangeMode::Ignore));
  make_task("/a.jar", sha1_hex(data));
  write_file(part(), data.substr(0, 400));
  set_current(400);
  // The attempt accepts the 200 and writes from offset 0. Appending the body to the 400 old bytes
  // would give 1400 bytes and a wrong digest.
  ASSERT_TRUE(transfer());
  EXPECT_EQ(read_file(destination_), data);
  EXPECT_EQ(log_.lines_with("Download source http://files.example/a.jar ignored Range at byte 400; restarting from zero")
                .size(),
            1u);
}

TEST_F(TransferTest, AWrongOrMissingContentRangeResetsTheProgress) {
  const std::string data = pattern_bytes(1000);
  for (RangeMode mode : {RangeMode::WrongContentRange, RangeMode::MissingContentRange}) {
    server_.route("/a.jar", static_file(data, mode));
    make_task("/a.jar");
    write_file(part(), data.substr(0, 400));
    // This task has no SHA-1, so without a kept validator the attempt would start from zero and
    // never send the Range this test is about.
    keep_part_validator(destination_, "\"v1\"");
    set_current(400);
    auto done = transfer();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (DownloadAttemptError{"http://files.example/a.jar answered a range request with a different range",
                                                  true, RetryAction::Retry}));
    // The attempt does not change the count itself; the wish to start over travels in the error's
    // reset flag.
    EXPECT_EQ(current(), 400);
    EXPECT_FALSE(std::filesystem::exists(destination_));
  }
  // Without a Range header, a 206 is the whole body.
  server_.route("/whole.jar", Reply{.status = 206, .body = "whole"});
  // The 400 partial bytes are still on disk, but the new record counts 0, so this request carries
  // no Range.
  make_task("/whole.jar");
  ASSERT_TRUE(transfer());
  EXPECT_EQ(read_file(destination_), "whole");
}

TEST_F(TransferTest, StatusFailuresKeepTheStartOffsetAndNeverTouchTheDestination) {
  server_.route("/gone.jar", Reply{.status = 404});
  // The redirect is followed to a 404 at another address, so this case retries while the same 404
  // from the source itself does not.
  server_.route("/moved.jar", redirect_reply(302, "http://cdn.example/gone.jar"));
  // A 302 without a Location cannot be followed and reaches the verdict as it is.
  server_.route("/found.jar", Reply{.status = 302});
  server_.route("/busy.jar", Reply{.status = 503});
  struct Case {
    const char* path;
    RetryAction action;
    std::string message;
  };
  const Case cases[] = {
      {"/gone.jar", RetryAction::NextSource,
       "HTTP status client error (404 Not Found) for url (http://files.example/gone.jar)"},
      {"/moved.jar", RetryAction::Retry, "HTTP status client error (404 Not Found) for url (http://cdn.example/gone.jar)"},
      {"/found.jar", RetryAction::NextSource, "unexpected HTTP status 302 Found for url (http://files.example/found.jar)"},
      {"/busy.jar", RetryAction::Retry,
       "HTTP status server error (503 Service Unavailable) for url (http://files.example/busy.jar)"},
  };
  for (const Case& c : cases) {
    make_task(c.path);
    // Three things are staged before the attempt: a complete older file, a partial one with its
    // validator, and a count of 300. A failed status must leave the older file and the count as
    // they were.
    write_file(destination_, "an older complete file");
    write_file(part(), std::string(300, 'p'));
    keep_part_validator(destination_, "\"v1\"");
    set_current(300);
    auto done = transfer();
    ASSERT_FALSE(done) << c.path;
    EXPECT_EQ(done.error().action, c.action) << c.path;
    EXPECT_EQ(done.error().message, c.message) << c.path;
    EXPECT_FALSE(done.error().reset_progress) << c.path;
    EXPECT_EQ(current(), 300) << c.path;
    EXPECT_EQ(read_file(destination_), "an older complete file") << c.path;
  }
}

// The task's descriptor file is made while the request is out: an attempt that gets as far as
// its start leaves the file holding the task's record, one that ends before it leaves no file
// (nor an empty one) where none was, and a record already there as it was.
TEST_F(TransferTest, TheDescriptorFileHoldsTheRecordOnlyOfAnAttemptThatStarted) {
  const std::string data = pattern_bytes(5'000);
  server_.route("/small.jar", static_file(data));
  server_.route("/gone.jar", Reply{.status = 404});
  struct Case {
    const char* path;
    bool earlier_record;  // a descriptor saved before the attempt
    std::optional<PTaskStatus> left;  // none: no file; the earlier record's status when there was one
  };
  const Case cases[] = {
      {"/small.jar", false, PTaskStatus::Completed},
      {"/gone.jar", false, std::nullopt},
      {"/gone.jar", true, std::nullopt},
  };
  for (const Case& c : cases) {
    make_task(c.path);
    const std::filesystem::path descriptor = cache_.path() / descriptor_file_name(7);
    // Rounds share task id 7 and so one descriptor path; a file left from the round before would
    // spoil the check for absence.
    std::filesystem::remove(descriptor);
    std::optional<PTaskStatus> left = c.left;
    if (c.earlier_record) {
      // Saves and closes the descriptor, so a finished record lies on disk before the attempt
      // opens it.
      record_->write([](PTaskHandle& h) {
        h.save();
        h.descriptor_file.close();
      });
      // The failed attempt must leave this earlier status in the file, so it is noted before the
      // attempt runs.
      left = record_->snapshot().status;
    }
    auto done = transfer();
    // Comparing an empty optional with a status gives false, so success is expected of the first
    // case alone.
    EXPECT_EQ(static_cast<bool>(done), c.left == PTaskStatus::Completed) << c.path;
    // The record's handle on the file is closed before the path is read back or checked for
    // absence.
    record_->write([](PTaskHandle& h) { h.descriptor_file.close(); });
    if (left) {
      auto read = read_task_descriptor(descriptor);
      ASSERT_TRUE(read) << c.path << ": " << read.error();
      EXPECT_EQ(read->status, *left) << c.path;
    } else {
      EXPECT_FALSE(std::filesystem::exists(descriptor)) << c.path;
    }
  }
}

TEST_F(TransferTest, ARangeThatCannotBeSatisfiedStartsOverOnlyWhenResuming) {
  const std::string data = pattern_bytes(500);
  server_.route("/a.jar", static_file(data));
  make_task("/a.jar");
  // 500 bytes plus "extra" make 505, equal to the count below, so the request starts at 505, past
  // the end of the 500-byte file on the server.
  write_file(part(), data + "extra");
  keep_part_validator(destination_, "\"v1\"");
  set_current(505);
  auto resumed = transfer();
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().action, RetryAction::Retry);
  EXPECT_TRUE(resumed.error().reset_progress);

  server_.route("/b.jar", Reply{.status = 416});
  // A new record starts at 0, so the same status now says something about the source, and there is
  // no progress to reset.
  make_task("/b.jar");
  auto fresh = transfer();
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().action, RetryAction::NextSource);
  EXPECT_FALSE(fresh.error().reset_progress);
}

TEST_F(TransferTest, ABodyCutShortStaysInThePartialFileAndTheNextAttemptResumes) {
  const std::string data = pattern_bytes(200'000);
  // Fin ends the connection in order, Rst breaks it off; both must leave an attempt that can be
  // resumed.
  for (Reply::Cut cut : {Reply::Cut::Fin, Reply::Cut::Rst}) {
    server_.route("/a.jar", Reply{.body = data, .cut_after = 70'000, .cut = cut});
    make_task("/a.jar", sha1_hex(data));
    std::filesystem::remove(destination_);
    auto first = transfer();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().action, RetryAction::Retry);
    // The bytes received are good as far as they go, so the next attempt may build on them.
    EXPECT_FALSE(first.error().reset_progress);
    EXPECT_NE(first.error().message.find("for url (http://files.example/a.jar)"), std::string::npos)
        << first.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination_));
    const auto on_disk = std::filesystem::file_size(part());
    // Count and file must agree even when a reset lost data, since the next Range is derived from
    // both.
    EXPECT_EQ(current(), static_cast<std::int64_t>(on_disk));
    // A reset may take bytes still in flight with it.
    EXPECT_LE(on_disk, 70'000u);

    server_.route("/a.jar", static_file(data));
    server_.clear_requests();
    auto second = transfer();
    ASSERT_TRUE(second) << second.error().message;
    // If a reset took everything, nothing is on disk and the next request has to go out without a
    // Range.
    EXPECT_EQ(ranges_asked(),
              (std::vector<std::string>{on_disk > 0 ? "bytes=" + std::to_string(on_disk) + "-" : "(none)"}));
    EXPECT_EQ(read_file(destination_), data);
  }
}

TEST_F(TransferTest, AChecksumMismatchNeverReachesTheFinalName) {
  const std::string data = pattern_bytes(5000);
  // The wrong body has the right length of 5000, so only the digest can tell it from the expected
  // one.
  server_.route("/a.jar", static_file(pattern_bytes(5000, 9)));
  make_task("/a.jar", sha1_hex(data));
  auto done = transfer();
  ASSERT_FALSE(done);
  // The reset flag belongs to the expected error: all 5000 bytes were received, and resuming after
  // them could not repair the file.
  EXPECT_EQ(done.error(),
            (DownloadAttemptError{"SHA1 mismatch for " + destination_.string() + ": expected " + sha1_hex(data) +
                                      ", got " + sha1_hex(pattern_bytes(5000, 9)),
                                  true, RetryAction::Retry}));
  EXPECT_FALSE(std::filesystem::exists(destination_));
}

TEST_F(TransferTest, WithoutADeclaredLengthOnlyTheChecksumDecides) {
  const std::string data = pattern_bytes(100'000);
  server_.route("/chunked.jar", Reply{.body = data, .framing = Reply::Framing::Chunked});
  make_task("/chunked.jar", sha1_hex(data));
  auto done = transfer();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(destination_), data);
  // A total of 0 means that the length is unknown; it stays so even after the whole body has
  // arrived.
  EXPECT_EQ(record_->snapshot().total, 0);
}

TEST_F(TransferTest, CancellingWhileTheBodyFlowsRemovesThePartialFile) {
  const std::string data = pattern_bytes(200'000);
  // 200,000 bytes in pieces of 4096 make 49 pieces, 20 ms apart: about a second in which to
  // cancel.
  server_.route("/slow.jar", Reply{.body = data, .piece_size = 4096, .piece_delay = 20ms});
  make_task("/slow.jar");
  auto running = test::test_runtime().spawn(download_transfer(input()));
  // Without this wait the cancellation could come before the body starts, which is a different
  // path.
  wait_for_bytes();
  record_->write([](PTaskHandle& h) { h.mark_cancelled(); });
  auto done = std::move(running).wait();
  // Two results are nested here: the outer one says the spawned task ran to its end, the inner one
  // is the attempt's own. A cancelled attempt counts as success.
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(destination_));
  EXPECT_EQ(record_->status(), PTaskStatus::Cancelled);
}

TEST_F(TransferTest, AnAbortedAttemptOfACancelledTaskLeavesNothingBehind) {
  const std::string data = pattern_bytes(200'000);
  server_.route("/slow.jar", Reply{.body = data, .piece_size = 4096, .piece_delay = 20ms});
  make_task("/slow.jar");
  auto running = test::test_runtime().spawn(download_transfer(input()));
  wait_for_bytes();
  // Sets the status field alone instead of calling mark_cancelled(), and the abort below then ends
  // the run.
  record_->write([](PTaskHandle& h) { h.desc.status = PTaskStatus::Cancelled; });
  running.abort();
  auto done = std::move(running).wait();
  // An aborted task gives no result, so the removal of the partial file has to happen while the
  // attempt is being torn down, and be finished when wait() returns.
  EXPECT_FALSE(done);
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(destination_));
}

TEST_F(TransferTest, AStoppedTaskKeepsItsConnectionAndGoesOnWhenResumed) {
  const std::string data = pattern_bytes(120'000);
  // 120,000 bytes in pieces of 4096 make 30 pieces, 10 ms apart, so the whole body needs about 300
  // ms.
  server_.route("/slow.jar", Reply{.body = data, .piece_size = 4096, .piece_delay = 10ms});
  make_task("/slow.jar", sha1_hex(data));
  auto running = test::test_runtime().spawn(download_transfer(input()));
  wait_for_bytes();
  record_->write([](PTaskHandle& h) { h.mark_stopped(); });
  // Lets bytes that were already under way be counted before the count is sampled.
  std::this_thread::sleep_for(100ms);
  const std::int64_t stopped_at = current();
  // As long as the whole body would take to send, so an attempt that was not really held would
  // show a higher count.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(current(), stopped_at);
  EXPECT_FALSE(running.is_finished());
  record_->write([](PTaskHandle& h) { h.mark_resumed(); });
  auto done = std::move(running).wait();
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done) << (*done).error().message;
  EXPECT_EQ(read_file(destination_), data);
  // A single request proves that the body went on over the same connection and was not asked for
  // again.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(TransferTest, AStallEndsTheAttemptWithinTheReadTimeLimit) {
  // Set before transfer(), because the clients take the limit over when they are built.
  read_timeout_ = 300ms;
  const std::string data = pattern_bytes(50'000);
  // The head comes after 3 seconds. The bound of 2500 ms below therefore proves that the attempt
  // gave up on its own limit and did not wait for the reply.
  server_.route("/late.jar", Reply{.body = data, .head_delay = 3s});
  server_.route("/stuck.jar", Reply{.body = data, .stall_after = 20'000});
  for (const char* path : {"/late.jar", "/stuck.jar"}) {
    make_task(path, sha1_hex(data));
    const auto started = std::chrono::steady_clock::now();
    auto done = transfer();
    ASSERT_FALSE(done) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << path;
    EXPECT_EQ(done.error().action, RetryAction::Retry) << path;
    EXPECT_NE(done.error().message.find("for url (http://files.example"), std::string::npos) << done.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination_)) << path;
  }
  // The bytes before the stall count and stay for the next attempt.
  EXPECT_EQ(current(), static_cast<std::int64_t>(std::filesystem::file_size(part())));
  // This looks at the last path of the loop, /stuck.jar, which sent 20,000 bytes before it
  // stalled.
  EXPECT_GT(current(), 0);
}

TEST_F(TransferTest, AFileThatChangedOnTheServerIsNotSplicedOntoTheOldBytes) {
  const std::string old_data = pattern_bytes(1000, 1);
  server_.route("/a.jar", static_file(pattern_bytes(1200, 2)));
  make_task("/a.jar");
  write_file(part(), old_data.substr(0, 400));
  keep_part_validator(destination_, "\"v1\"");
  record_->write([](PTaskHandle& h) {
    // Byte 400 exists in both files, so the start of the answered range fits. The recorded total
    // of 1000 is what the new file's 1200 bytes contradict.
    h.desc.current = 400;
    h.desc.total = 1000;
  });
  auto done = transfer();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), (DownloadAttemptError{"http://files.example/a.jar answered a range request with a different range",
                                                true, RetryAction::Retry}));
  EXPECT_FALSE(std::filesystem::exists(destination_));
}

// A server's file as it is now: its bytes and the headers that name its version. Ranges are
// answered as a server does under If-Range: 206 while the validator still matches, the whole
// file with 200 once it does not. The first answer may be cut short.
struct VersionedFile {
  // Held by the handler for each answer and by a test while it swaps the file, so that no reply
  // mixes old bytes with new headers.
  std::mutex mutex;
  std::string data;
  // Header names and values, sent with each reply and compared with If-Range.
  std::vector<std::pair<std::string, std::string>> version;
  std::optional<std::size_t> cut_first_after;
  // A server that answers every Range with 206, whatever If-Range names.
  bool ignores_if_range = false;
  // Set by the first reply, so that the cut applies to that one alone.
  bool answered = false;
};

// The handler shares ownership of the file, so a test can change it between two requests without
// replacing the route.
olvex::test::http::Handler versioned(std::shared_ptr<VersionedFile> file) {
  return [file](const RecordedRequest& request) {
    std::lock_guard lock(file->mutex);
    Reply reply;
    for (const auto& [name, value] : file->version) reply.header(name, value);
    std::size_t start = 0;
    if (auto range = request.header("Range")) {
      const auto if_range = request.header("If-Range");
      // A Range without If-Range is honoured unconditionally, as is any Range when the server
      // ignores If-Range.
      bool matches = !if_range || file->ignores_if_range;
      for (const auto& [name, value] : file->version) {
        // A weak ETag, one that starts with W/, never matches, since it does not promise identical
        // bytes. Last-Modified is compared as plain text.
        if (if_range && (name == "ETag" ? !value.starts_with("W/") : true) && *if_range == value) matches = true;
      }
      // Skips the six characters of "bytes=", and stoull stops at the dash: "bytes=133333-" gives
      // 133333. When the validator does not match, start stays 0 and the whole file goes out with
      // 200.
      if (matches) start = std::stoull(range->substr(6));
    }
    reply.body = file->data.substr(start);
    if (start > 0) {
      reply.status = 206;
      // The last position is inclusive, hence size - 1, while the total after the slash is the
      // full size.
      reply.header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(file->data.size() - 1) + "/" +
                                        std::to_string(file->data.size()));
    }
    if (!file->answered && file->cut_first_after) reply.cut_after = *file->cut_first_after;
    file->answered = true;
    return reply;
  };
}

// An attempt cut short leaves the file's version beside its partial file; the resume asks
// for the rest only of that version, and a file that changed meanwhile (to another of the
// same size) is fetched whole again instead of being spliced onto the old bytes.
TEST_F(TransferTest, AResumeAsksForTheRestOfTheSameVersionOnly) {
  using Version = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::size_t size;
    Version first;
    Version then;  // the server's file at the resume; empty: unchanged
    bool with_sha1;
    std::optional<std::string> if_range;  // sent on the resume; none: not sent
    bool resumed;  // a Range was sent at all
  };
  const std::string date_a = "Mon, 01 Jan 2024 00:00:00 GMT";
  const std::string date_b = "Tue, 02 Jan 2024 00:00:00 GMT";
  // A strong ETag is preferred, and a weak one is passed over for Last-Modified. With neither, the
  // rest is asked for only if a SHA-1 can judge the joined file afterwards; otherwise the download
  // starts from zero.
  const Case cases[] = {
      {"ETag, changed", 200'000, {{"ETag", "\"a\""}}, {{"ETag", "\"b\""}}, false, "\"a\"", true},
      {"ETag, unchanged", 200'000, {{"ETag", "\"a\""}}, {}, false, "\"a\"", true},
      {"ETag, changed, a body of many batches", 2'500'000, {{"ETag", "\"a\""}}, {{"ETag", "\"b\""}}, false, "\"a\"", true},
      {"Last-Modified, changed", 200'000, {{"Last-Modified", date_a}}, {{"Last-Modified", date_b}}, false, date_a, true},
      {"weak ETag: Last-Modified instead", 200'000, {{"ETag", "W/\"a\""}, {"Last-Modified", date_a}},
       {{"ETag", "W/\"b\""}, {"Last-Modified", date_b}}, false, date_a, true},
      {"no validator, no SHA-1: from zero", 200'000, {}, {}, false, std::nullopt, false},
      {"no validator, a SHA-1: resumed, the SHA-1 decides", 200'000, {}, {}, true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    auto file = std::make_shared<VersionedFile>();
    file->data = pattern_bytes(c.size, 1);
    file->version = c.first;
    // For 200,000 bytes the cut comes after 133,333, for 2,500,000 after 1,666,666.
    file->cut_first_after = c.size * 2 / 3;
    server_.route("/v.jar", versioned(file));
    const bool changes = !c.then.empty();
    // The new file has the same size as the old one, so neither length nor total can reveal the
    // change.
    const std::string final_data = changes ? pattern_bytes(c.size, 2) : file->data;
    make_task("/v.jar", c.with_sha1 ? std::optional<std::string>(sha1_hex(final_data)) : std::nullopt);
    std::filesystem::remove(destination_);
    std::filesystem::remove(part());
    // A validator left from the round before would be offered for a file it does not belong to.
    remove_part_validator(destination_);
    server_.clear_requests();
    ASSERT_FALSE(transfer()) << c.what;
    ASSERT_GT(current(), 0) << c.what;
    if (changes) {
      // The server may be reading the file, so bytes and version change together under its lock.
      std::lock_guard lock(file->mutex);
      file->data = final_data;
      file->version = c.then;
    }
    auto resumed = transfer();
    ASSERT_TRUE(resumed) << c.what << ": " << resumed.error().message;
    EXPECT_TRUE(read_file(destination_) == final_data) << c.what;
    const auto requests = server_.requests();
    // Two requests are enough even when the file changed: the answer to the conditional request is
    // then the whole new file, which is used directly.
    ASSERT_EQ(requests.size(), 2u) << c.what;
    EXPECT_EQ(requests[1].header("Range").has_value(), c.resumed) << c.what;
    EXPECT_EQ(requests[1].header("If-Range"), c.if_range) << c.what;
    EXPECT_FALSE(std::filesystem::exists(validator_path(destination_))) << c.what << ": the validator goes with its partial file";
    EXPECT_EQ(record_->snapshot().status, PTaskStatus::Completed) << c.what;
  }
}

// A server that ignores If-Range sends the tail of its new file with 206 and the new version's
// ETag: the attempt sees the other version and fetches the new file whole, once.
TEST_F(TransferTest, ARangeOfAnotherVersionIsNotSplicedWhenTheServerIgnoresIfRange) {
  constexpr std::size_t kSize = 4 << 20;
  auto file = std::make_shared<VersionedFile>();
  file->data = pattern_bytes(kSize, 1);
  file->version = {{"ETag", "\"old\""}};
  // The cut comes after 1 MiB of 4 MiB, so a wrong splice would join an old quarter to three new
  // ones.
  file->cut_first_after = 1 << 20;
  file->ignores_if_range = true;
  server_.route("/v.jar", versioned(file));
  make_task("/v.jar");
  ASSERT_FALSE(transfer());
  ASSERT_GE(current(), 1 << 20);
  const std::string new_data = pattern_bytes(kSize, 2);
  {
    std::lock_guard lock(file->mutex);
    file->data = new_data;
    file->version = {{"ETag", "\"new\""}};
  }
  auto resumed = transfer();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_TRUE(read_file(destination_) == new_data) << "the new file whole, not the old head and the new tail";
  const auto requests = server_.requests();
  // The cut attempt, the resume answered with the wrong version, and the whole file. The last two
  // come from one transfer() call, so the attempt corrects itself without returning an error.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("If-Range"), std::optional<std::string>("\"old\""));
  EXPECT_EQ(requests[2].header("Range"), std::nullopt);
  EXPECT_EQ(log_.lines_with("Download source http://files.example/v.jar ignored If-Range at byte ").size(), 1u);
  EXPECT_EQ(record_->snapshot().status, PTaskStatus::Completed);
  EXPECT_FALSE(std::filesystem::exists(validator_path(destination_)));
}

// The calls behind a whole body's unnamed file, counted, and made to fail as a file system
// without unnamed files or a kernel that refuses a link by the open file would.
std::atomic<int> g_unnamed_opens{0};
std::atomic<int> g_links{0};
std::atomic<int> g_links_by_fd{0};
// Counts the call and lets it through to the system.
int counted_open(int folder, const char* path, int flags, mode_t mode) {
  ++g_unnamed_opens;
  return ::openat(folder, path, flags, mode);
}
// Answers as a file system that cannot make unnamed files; the writer then has to fall back to a
// named partial file.
int unsupported_open(int, const char*, int, mode_t) {
  ++g_unnamed_opens;
  errno = EOPNOTSUPP;
  return -1;
}
// AT_EMPTY_PATH marks a link made from the open descriptor itself. Such calls are counted in both
// counters, others in g_links alone.
int counted_link(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) ++g_links_by_fd;
  ++g_links;
  return ::linkat(from_folder, from, to_folder, to, flags);
}
// Refuses the link by descriptor before g_links is touched, so in this mode g_links counts only
// the links made by another path.
int link_without_empty_path(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) {
    ++g_links_by_fd;
    errno = ENOENT;
    return -1;
  }
  ++g_links;
  return ::linkat(from_folder, from, to_folder, to, flags);
}

// A whole body written without a name leaves the folder as the partial file and its rename
// always did: the destination replaced when the body passes, else the partial file (replacing
// an older one) and its validator, and nothing else. The same on a file system without
// unnamed files, which is found out once, and when links go through /proc.
TEST_F(TransferTest, AWholeBodyLeavesTheFolderAsThePartialFileAndItsRenameDid) {
  const std::string data = pattern_bytes(20'000, 4);
  const std::string etag = "\"e1\"";
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Files before;  // in the destination's folder; empty: the folder is missing
    Reply reply;
    bool right_sha1;
    bool cancel_when_asked;
    bool succeeds;
    Files after;  // a validator's content is the value it keeps
  };
  const Reply whole = Reply{.body = data}.header("ETag", etag);
  // A copy of the full reply with the same ETag, ending after 8,000 of its 20,000 bytes.
  Reply cut = whole;
  cut.cut_after = 8'000;
  const std::string head = data.substr(0, 8'000);
  // A failed attempt keeps its bytes and validator but leaves an older destination alone. The
  // 30,000-byte partial file must shrink to the 8,000 new bytes, with no old tail behind them. A
  // cancelled attempt also removes the partial file that an earlier task left.
  const Case cases[] = {
      {"fresh, the folder missing", {}, whole, true, false, true, {{"file.jar", data}}},
      {"a partial file an earlier task left", {{"file.jar.part", "stale"}}, whole, true, false, true, {{"file.jar", data}}},
      {"the destination there", {{"file.jar", "older"}}, whole, true, false, true, {{"file.jar", data}}},
      {"the destination and a partial file there",
       {{"file.jar", "older"}, {"file.jar.part", "stale"}, {"other.jar", "x"}}, whole, true, false, true,
       {{"file.jar", data}, {"other.jar", "x"}}},
      {"cut short", {{"other.jar", "x"}}, cut, true, false, false,
       {{"file.jar.part", head}, {"file.jar.part.validator", etag}, {"other.jar", "x"}}},
      {"cut short over an older partial file", {{"file.jar.part", std::string(30'000, 's')}}, cut, true, false, false,
       {{"file.jar.part", head}, {"file.jar.part.validator", etag}}},
      {"a wrong SHA-1", {{"file.jar", "older"}}, whole, false, false, false,
       {{"file.jar", "older"}, {"file.jar.part", data}, {"file.jar.part.validator", etag}}},
      {"cancelled while it came", {{"file.jar", "older"}, {"file.jar.part", "stale"}}, whole, true, true, true,
       {{"file.jar", "older"}}},
  };
  struct Mode {
    const char* what;
    UnnamedFileCalls calls;
  };
  const Mode modes[] = {
      {"unnamed", {&counted_open, &counted_link}},
      {"unnamed, linked through /proc", {&counted_open, &link_without_empty_path}},
      {"no unnamed files", {&unsupported_open, &counted_link}},
  };
  for (const Mode& mode : modes) {
    g_unnamed_opens = 0;
    g_links = 0;
    g_links_by_fd = 0;
    // Installed once for all the cases of a mode, so that the counters can show whether a refusal
    // was remembered from one file to the next.
    const UnnamedFileCalls before = replace_unnamed_file_calls(mode.calls);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.what) + ": " + c.what);
      make_task("/a.jar", c.right_sha1 ? sha1_hex(data) : sha1_hex("another file"));
      const std::filesystem::path folder = destination_.parent_path();
      // The folder is removed and then made again by write_file(), so a case with an empty
      // `before` starts without the folder.
      std::filesystem::remove_all(folder);
      for (const auto& [name, bytes] : c.before) write_file(folder / name, bytes);
      // The case is captured by copy, as the handler stays with the server after this round.
      // Cancelling here places the cancellation after the request went out and before any body
      // arrives.
      server_.route("/a.jar", [this, c](const RecordedRequest&) {
        if (c.cancel_when_asked) record_->write([](PTaskHandle& h) { h.mark_cancelled(); });
        return c.reply;
      });
      const int links_before = g_links.load();
      auto done = transfer();
      EXPECT_EQ(static_cast<bool>(done), c.succeeds) << (done ? "" : done.error().message);
      Files after;
      if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
          const std::string name = entry.path().filename().string();
          // The validator is read through its own function, since the comparison is about the
          // value it keeps and not the layout of its file.
          after[name] = name.ends_with(".validator") ? read_part_validator(destination_).value_or("?")
                                                     : read_file(entry.path());
        }
      }
      EXPECT_EQ(after.size(), c.after.size());
      for (const auto& [name, bytes] : c.after) {
        EXPECT_TRUE(after.contains(name) && after[name] == bytes) << name << " missing or other bytes";
      }
      // The checks run in both directions: above, expected files that are missing or different,
      // here, files nobody expected.
      for (const auto& [name, bytes] : after) EXPECT_TRUE(c.after.contains(name)) << "a stray file: " << name;
      if (c.succeeds && !c.cancel_when_asked) { EXPECT_EQ(current(), static_cast<std::int64_t>(data.size())); }
      // Indexing adds an empty entry when the name is missing, which then compares as 0 bytes. It
      // has to come after the check for stray files, or that would see the added name.
      if (!c.succeeds) { EXPECT_EQ(current(), static_cast<std::int64_t>(after["file.jar.part"].size())); }
      // The unnamed file took its name by a link, not by the named path's rename.
      if (mode.calls.open == &counted_open) { EXPECT_GT(g_links.load(), links_before); }
    }
    replace_unnamed_file_calls(before);
    // What the file system or the kernel refused is asked once, not for every file.
    if (mode.calls.open == &unsupported_open) {
      // Eight cases ran, yet only one open was tried: the first refusal settles it for the rest.
      EXPECT_EQ(g_unnamed_opens.load(), 1) << mode.what;
      EXPECT_EQ(g_links.load(), 0) << mode.what;
    }
    // Likewise the refused link by descriptor is tried once, and later files are linked through
    // /proc directly.
    if (mode.calls.link == &link_without_empty_path) { EXPECT_EQ(g_links_by_fd.load(), 1) << mode.what; }
  }
}

// A folder where the first files arrived whole holds no partial file, so a whole body no longer
// asks for one to be removed there; a partial file this process leaves in that folder later,
// whichever way it was made, still goes when a fresh body for its destination arrives whole.
TEST_F(TransferTest, APartialFileLeftInAFolderOfWholeBodiesGoesWithTheNextWholeBody) {
  const std::string small = pattern_bytes(20'000, 5);
  const std::string large = pattern_bytes(3'000'000, 6);
  struct Case {
    const char* what;
    const std::string& body;
    std::size_t cut_after;
    UnnamedFileCalls calls;
  };
  // The cases differ in how the partial file comes about: linked from an unnamed file, created
  // under its name for want of unnamed files, or written for a large body.
  const Case cases[] = {
      {"a small body cut short, linked as the partial file", small, 8'000, {&counted_open, &counted_link}},
      {"a small body cut short, no unnamed files", small, 8'000, {&unsupported_open, &counted_link}},
      {"a large body cut short", large, 1'500'000, {&counted_open, &counted_link}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UnnamedFileCalls before = replace_unnamed_file_calls(c.calls);
    // A sibling first, so the folder is known (and seen without partial files) before the cut.
    server_.route("/sibling.jar", static_file(small));
    make_task("/sibling.jar", sha1_hex(small));
    const std::filesystem::path sibling = destination_.parent_path() / "sibling.jar";
    // Set after make_task(), which would choose file.jar; the sibling only has to share its
    // folder.
    destination_ = sibling;
    ASSERT_TRUE(transfer());
    ASSERT_FALSE(std::filesystem::exists(partial_path(sibling)));

    server_.route("/a.jar", Reply{.body = c.body, .cut_after = c.cut_after, .cut = Reply::Cut::Fin});
    make_task("/a.jar", sha1_hex(c.body));
    ASSERT_FALSE(transfer());
    // The folder was seen without partial files, so this one must be noted when it is made, or the
    // next whole body would leave it behind.
    ASSERT_TRUE(std::filesystem::exists(part()));

    // A new task for the same destination: it starts from nothing and gets the body whole.
    server_.route("/a.jar", static_file(c.body));
    // The new record counts 0, so the partial file is not resumed, although it holds the right
    // first bytes.
    make_task("/a.jar", sha1_hex(c.body));
    auto done = transfer();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(read_file(destination_) == c.body);
    EXPECT_FALSE(std::filesystem::exists(part()));
    replace_unnamed_file_calls(before);
    // The next case has to begin in a folder with no files from this one.
    std::filesystem::remove_all(destination_.parent_path());
  }
}

TEST_F(TransferTest, AFileThatCannotBeWrittenFailsWithTheSystemText) {
  server_.route("/a.jar", static_file("abc"));
  make_task("/a.jar");
  // The folder the file should go into is a file.
  write_file(destination_.parent_path().parent_path() / "mods", "not a folder");
  auto done = transfer();
  ASSERT_FALSE(done);
  // A local write error is reported as worth retrying; it does not count against the source.
  EXPECT_EQ(done.error().action, RetryAction::Retry);
  EXPECT_NE(done.error().message.find("os error"), std::string::npos) << done.error().message;
}

}  // namespace
}  // namespace olvex::tasks::download
