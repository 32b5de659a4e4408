// Request bodies the client reads slice by slice: what arrives at the server is the whole body
// under the source's Content-Length, the client never takes more than a slice at a time, and a
// source that runs dry before its length ends the request instead of sending a short body.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "support/http/async_runner.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/body_source.hpp"
#include "tasks/net/client.hpp"

namespace olvex::tasks::net {
namespace streamed_body_test {

namespace asio = boost::asio;
using test::http::AsyncRunner;
using test::http::Reply;
using test::http::TestServer;
using utils::url::Url;

// The outcome of one exchange. A failed send leaves `status` at 0, while a reply whose body can't
// be read has both its status and an error, so the tests look at `error` first.
struct Sent {
  std::uint16_t status = 0;
  std::optional<HttpError> error;
};

// Client and request come by value, so the coroutine's frame owns them while it is suspended.
// References could outlive the temporaries that most callers pass in.
asio::awaitable<Sent> send_once(HttpClient client, Request request) {
  Sent out;
  auto response = co_await client.send(std::move(request));
  if (!response) {
    out.error = response.error();
    co_return out;
  }
  out.status = response->status();
  // The reply is read to its end, so that an error after the status line also lands in `error` and
  // doesn't pass for success.
  auto body = co_await response->read_all(1 << 20);
  if (!body) out.error = body.error();
  co_return out;
}

// One call of the observer that `memory_body` takes: where the slice began and how many bytes it
// had.
struct Slice {
  std::uint64_t offset;
  std::size_t size;
};

class StreamedBodyTest : public ::testing::Test {
 protected:
  // The catch-all route answers every path, so a test needs a route of its own only where the
  // reply matters, as with the redirect.
  StreamedBodyTest() { server_.route("*", Reply{.body = "stored"}); }

  // Redirects are off unless a test asks for them, so that one request makes one exchange.
  HttpClient client(bool follow_redirects = false) {
    ClientOptions options;
    options.routing = Routing{};
    options.follow_redirects = follow_redirects;
    return HttpClient::build(runner_.executor(), std::move(options)).value();
  }
  Sent send(HttpClient c, Request request) { return runner_.run(send_once(std::move(c), std::move(request))); }
  Request put(const std::string& path) { return Request("PUT", Url::parse(server_.url(path)).value()); }

  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out. Binary mode keeps newline bytes in the pattern as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Members go away in reverse order: the server first, then the runner, and the folder last, once
  // nothing of the fixture still uses its files.
  olvex::test::TempDir dir_{"olvex-streamed-body"};
  AsyncRunner runner_;
  TestServer server_;
};

TEST_F(StreamedBodyTest, TheWholeBodyArrivesInSlicesUnderItsOwnLength) {
  // The three extra bytes keep the length off a slice boundary, so the last slice has to be a
  // short one.
  const auto bytes = std::make_shared<const std::string>(test::http::pattern_bytes(16 * kBodySliceBytes + 3));
  std::mutex mutex;
  std::vector<Slice> slices;
  // The observer holds `mutex` and `slices` by reference, so both must outlive the source. It runs
  // wherever the client reads the body, hence the lock here and around the checks below.
  auto source = memory_body(bytes, [&](std::uint64_t offset, std::size_t size) {
    std::lock_guard lock(mutex);
    slices.push_back({offset, size});
  });
  Request request = put("/part");
  // A length of the caller's own never competes with the source's.
  request.header("Content-Length", "5").header("X-Signed", "yes").stream_body(source);
  const Sent sent = send(client(), std::move(request));
  ASSERT_FALSE(sent.error) << describe_http_error(*sent.error);
  EXPECT_EQ(sent.status, 200);

  const auto recorded = server_.requests().back();
  EXPECT_EQ(recorded.method, "PUT");
  EXPECT_TRUE(recorded.body == *bytes);
  // The caller's "5" must be gone: the server sees the real size, 16 slices and 3 bytes.
  EXPECT_EQ(recorded.header("Content-Length"), std::to_string(bytes->size()));
  EXPECT_EQ(recorded.header("X-Signed"), "yes");
  EXPECT_FALSE(recorded.header("Content-Type")) << "a signature covers the type, so none is added";
  EXPECT_FALSE(recorded.header("Expect"));
  // With the length known up front there is no need for chunked framing.
  EXPECT_FALSE(recorded.header("Transfer-Encoding"));

  std::lock_guard lock(mutex);
  // `next` is the offset where the following slice has to start. With full slices of n bytes that
  // is 0, n, 2n and so on up to 16n, and the final 3 bytes end at 16n + 3. A gap, an overlap or a
  // second read of the same bytes breaks the chain.
  std::uint64_t next = 0;
  for (const Slice& slice : slices) {
    EXPECT_EQ(slice.offset, next);
    EXPECT_GT(slice.size, 0u);
    EXPECT_LE(slice.size, kBodySliceBytes);
    next += slice.size;
  }
  EXPECT_EQ(next, bytes->size());
  // Sixteen full slices leave 3 bytes over, so 17 is the least possible count. Smaller slices are
  // allowed and only raise it.
  EXPECT_GE(slices.size(), 17u);
}

TEST_F(StreamedBodyTest, OtherMethodsAndEmptyBodiesGoOutToo) {
  Request post = Request::post(Url::parse(server_.url("/probe")).value());
  post.header("Content-Type", "application/octet-stream")
      .stream_body(memory_body(std::make_shared<const std::string>("abc")));
  ASSERT_FALSE(send(client(), std::move(post)).error);
  auto recorded = server_.requests().back();
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.body, "abc");
  EXPECT_EQ(recorded.header("Content-Type"), "application/octet-stream");

  // An empty body is still a body: the request must state a length of 0 and not leave the header
  // out.
  Request empty = put("/empty");
  empty.stream_body(memory_body(std::make_shared<const std::string>()));
  ASSERT_FALSE(send(client(), std::move(empty)).error);
  recorded = server_.requests().back();
  EXPECT_EQ(recorded.body, "");
  EXPECT_EQ(recorded.header("Content-Length"), "0");
}

TEST_F(StreamedBodyTest, AFileSliceGoesOutFromItsOffset) {
  const std::string content = test::http::pattern_bytes(300000, 7);
  const auto path = write_file("pack.zip", content);
  // The slice covers bytes 100000 up to 250001 of 300000, so it starts and ends inside the file. A
  // source that ignored the offset, or ran on to the end of the file, would send other bytes.
  auto source = file_body(path, 100000, 150001);
  ASSERT_TRUE(source);
  Request request = put("/slice");
  request.stream_body(*source);
  ASSERT_FALSE(send(client(), std::move(request)).error);
  EXPECT_TRUE(server_.requests().back().body == content.substr(100000, 150001));

  // Both are refused when the source is made, before there is a request to fail.
  EXPECT_FALSE(file_body(dir_.path() / "missing.zip", 0, 1));
  EXPECT_FALSE(file_body(dir_.path(), 0, 1)) << "a folder is no body";
}

// A file source whose file is cut short right after the client took its first slice.
class ShrinkingFile final : public BodySource {
 public:
  ShrinkingFile(std::filesystem::path path, std::shared_ptr<BodySource> inner)
      : path_(std::move(path)), inner_(std::move(inner)) {}
  // The length stays what the inner source promised, even after the cut, and that promise is what
  // the client has to notice as broken.
  std::uint64_t length() const noexcept override { return inner_->length(); }
  utils::Result<std::size_t, std::string> read(std::span<char> into) override {
    auto got = inner_->read(into);
    // The first read is served from the whole file and the cut comes after it, so the shortage
    // shows only once sending is under way. The flag keeps later reads from resizing the file
    // again.
    if (!cut_) {
      cut_ = true;
      std::filesystem::resize_file(path_, 1000);
    }
    return got;
  }
  bool seek(std::uint64_t offset) override { return inner_->seek(offset); }

 private:
  std::filesystem::path path_;
  std::shared_ptr<BodySource> inner_;
  bool cut_ = false;
};

TEST_F(StreamedBodyTest, AFileThatShrinksMidSendFailsTheRequestInsteadOfSendingLess) {
  const std::string content = test::http::pattern_bytes(1 << 20, 3);
  const auto path = write_file("shrinking.zip", content);
  auto inner = file_body(path, 0, content.size());
  ASSERT_TRUE(inner);
  // The client is kept in a variable and passed by copy, so that the request after the failure
  // goes through it too.
  HttpClient c = client();
  Request request = put("/shrinking");
  request.stream_body(std::make_shared<ShrinkingFile>(path, *inner));
  const Sent sent = send(c, std::move(request));
  ASSERT_TRUE(sent.error);
  EXPECT_EQ(sent.error->kind, HttpErrorKind::Request);
  EXPECT_TRUE(sent.error->cause.starts_with("the request body ended after ")) << sent.error->cause;
  // Only the promised total, 1048576, is pinned. How many bytes had gone out by then depends on
  // the slice size, so the middle of the message is left open.
  EXPECT_TRUE(sent.error->cause.ends_with(" of " + std::to_string(content.size()) + " bytes")) << sent.error->cause;
  EXPECT_EQ(server_.request_count("/shrinking"), 0u) << "the server never got a whole request";

  // The client goes on as before.
  Request next = put("/after");
  next.stream_body(memory_body(std::make_shared<const std::string>("next")));
  const Sent after = send(c, std::move(next));
  ASSERT_FALSE(after.error) << describe_http_error(*after.error);
  EXPECT_EQ(server_.requests().back().body, "next");
}

// A 307 keeps method and body, and the first hop may already have used up the source. Getting all
// 200000 bytes at `/final` means it was taken back to offset 0.
TEST_F(StreamedBodyTest, ARedirectThatKeepsTheBodySendsItAgainFromItsStart) {
  server_.route("/moved", test::http::redirect_reply(307, "/final"));
  server_.route("/final", Reply{.body = "ok"});
  const auto bytes = std::make_shared<const std::string>(test::http::pattern_bytes(200000, 5));
  Request request = put("/moved");
  request.stream_body(memory_body(bytes));
  const Sent sent = send(client(true), std::move(request));
  ASSERT_FALSE(sent.error) << describe_http_error(*sent.error);
  ASSERT_EQ(server_.request_count("/final"), 1u);
  EXPECT_TRUE(server_.requests().back().body == *bytes);
}

TEST_F(StreamedBodyTest, TheClientLetsGoOfTheBodyOnceTheExchangeIsOver) {
  std::weak_ptr<BodySource> watched;
  Request request = put("/part");
  {
    auto source = memory_body(std::make_shared<const std::string>(test::http::pattern_bytes(300000)));
    watched = source;
    // The source is moved into the request, so this test keeps no strong reference and `watched`
    // can expire.
    request.stream_body(std::move(source));
  }
  HttpClient c = client();
  // The lambda is called inside the argument, so its closure, with the references the coroutine
  // uses, lives until `run` has returned. Calling a named-away coroutine after this statement
  // would leave it without its captures.
  const bool released = runner_.run([&]() -> asio::awaitable<bool> {
    auto response = co_await c.send(std::move(request));
    // A failed send also answers false, so the test can't pass without an exchange.
    if (!response) co_return false;
    (void)co_await response->read_all(1 << 20);
    // The answer is still held here; the part's megabytes need not be.
    co_return watched.expired();
  }());
  EXPECT_TRUE(released);
}

}  // namespace streamed_body_test
}  // namespace olvex::tasks::net
