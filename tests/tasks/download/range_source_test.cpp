/*
 * Checks the two sources a ZIP reader draws byte ranges from, one over a local file and one over
 * HTTP, and the parser of the Content-Range header. Both sources offer tail(), which also reports
 * the total length, and range(); the directory and entry readers run on top of either. The HTTP
 * tests compare what the source returned with the Range headers the loopback server recorded. An
 * HTTP source keeps a pinned URL and a total between calls, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/http/test_server.hpp"
#include "tasks/download/download_test_support.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_builder.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"

namespace olvex::tasks::download {
namespace {

using olvex::test::http::RangeMode;
using olvex::test::http::RecordedRequest;
using olvex::test::http::Reply;
using olvex::test::http::static_file;
using olvex::test::http::TestServer;
using test::build_test_zip;
using test::run;
using test::TestEntry;
using utils::url::Url;

TEST(ParseContentRangeTest, AcceptsOnlyTheExactForm) {
  EXPECT_EQ(parse_content_range("bytes 0-99/1000"), (ContentRange{0, 99, 1000}));
  // One plus sign before a number is accepted: "+5-+9/+10" reads as 5, 9 and 10.
  EXPECT_EQ(parse_content_range("bytes +5-+9/+10"), (ContentRange{5, 9, 10}));
  // The parser judges form, not sense: this end equals the total and so lies one past the last
  // byte, yet it parses. Whether a range fits its total is for the HTTP source, which refuses
  // 0-0/0 below.
  EXPECT_EQ(parse_content_range("bytes 0-18446744073709551615/18446744073709551615"),
            (ContentRange{0, 18446744073709551615u, 18446744073709551615u}));
  // Among these are an unknown total, another letter case, a doubled space, a missing dash and a
  // minus sign. 18446744073709551616 is 2^64, one more than 64 bits hold, and must give no value
  // instead of wrapping to 0.
  for (const char* bad : {"bytes 0-99/*", "bytes */1000", "Bytes 0-99/1000", "bytes  0-99/1000", "bytes 0-99",
                          "bytes 099/1000", "bytes 0-18446744073709551616/1", "bytes 0-9 /10", "bytes -1-9/10",
                          "bytes 0-9/10\x80", "bytes 0-9/1\n0", "bytes ++0-9/10", ""}) {
    EXPECT_EQ(parse_content_range(bad), std::nullopt) << bad;
  }
}

class LocalRangeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/olvex-range-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is handed to a reader.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

TEST_F(LocalRangeSourceTest, HandsOutTailsAndRangesOfTheFile) {
  const std::string bytes = olvex::test::http::pattern_bytes(100);
  LocalRangeSource source(write("a.bin", bytes));
  // Asking for more than the file holds gives the whole file, not an error.
  auto whole = run(source.tail(kZipTailBytes));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->bytes, bytes);
  EXPECT_EQ(whole->total, 100u);
  auto last = run(source.tail(10));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->bytes, bytes.substr(90));
  // A zero tail of a local file succeeds and still reports the total, unlike the HTTP source,
  // which answers "empty tail".
  auto none = run(source.tail(0));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->bytes, "");
  EXPECT_EQ(none->total, 100u);

  auto middle = run(source.range(40, 20));
  ASSERT_TRUE(middle);
  EXPECT_EQ(*middle, bytes.substr(40, 20));
  // 90 + 20 = 110 runs past 100, and the call fails outright instead of returning the 10 bytes
  // that exist.
  auto past = run(source.range(90, 20));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "range 90+20 is past the end (100)");
  // In 64 bits 10 + 18446744073709551615 wraps to 9, which would look like an end inside the 100
  // bytes. The bounds check has to hold without trusting that sum.
  auto wrapping = run(source.range(10, std::numeric_limits<std::uint64_t>::max()));
  ASSERT_FALSE(wrapping);
  EXPECT_EQ(wrapping.error(), "range 10+18446744073709551615 is past the end (100)");
}

TEST_F(LocalRangeSourceTest, NamesTheFileAndTheSystemErrorWhenItCannotRead) {
  LocalRangeSource missing(dir_ / "missing.zip");
  auto tail = run(missing.tail(10));
  ASSERT_FALSE(tail);
  // The two calls fail at different steps, hence the two verbs: tail() needs the file's length
  // first and reports the stat, range() reports the read. Error 2 is ENOENT.
  EXPECT_EQ(tail.error(), "cannot stat " + (dir_ / "missing.zip").string() + ": No such file or directory (os error 2)");
  auto range = run(missing.range(0, 1));
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), "cannot read " + (dir_ / "missing.zip").string() + ": No such file or directory (os error 2)");
}

TEST_F(LocalRangeSourceTest, ListsAndReadsAnArchiveOnDisk) {
  // The first entry is stored and the second deflated, so reading entry 1 back as 3000 characters
  // also proves the inflating path over a local source.
  LocalRangeSource source(write("pack.zip", build_test_zip({TestEntry{.name = "manifest.json", .content = "{}"},
                                                             TestEntry{.name = "overrides/a.txt",
                                                                       .content = std::string(3000, 'z'),
                                                                       .deflate = true}})));
  auto listing = run(range_zip_central_directory(source));
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 2u);
  auto text = run(range_zip_entry_fetch(source, *listing, listing->entries[1], 4096));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, std::string(3000, 'z'));
}

class HttpRangeSourceTest : public ::testing::Test {
 protected:
  net::HttpClient client() {
    net::ClientOptions options;
    options.routing = net::Routing{};
    options.read_timeout = std::chrono::seconds(10);
    return net::HttpClient::build(test::test_runtime().executor(), std::move(options)).value();
  }
  // Candidates are tried in the order of `paths`, so a test decides which URL is asked first by
  // where it stands in the list.
  HttpRangeSource source(const std::vector<std::string>& paths) {
    std::vector<Url> urls;
    for (const auto& p : paths) urls.push_back(Url::parse(server_.url(p)).value());
    return HttpRangeSource(std::move(urls), client(), log_.logger());
  }
  // Returns the Range headers of the requests for one path, in the order the server recorded them;
  // "(none)" marks a request that carried no Range.
  std::vector<std::string> ranges_asked(const std::string& path) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.path == path) out.push_back(r.header("Range").value_or("(none)"));
    }
    return out;
  }

  test::CapturedLog log_;
  TestServer server_;
};

TEST_F(HttpRangeSourceTest, ListsAnArchiveWithAProbeAndOneTailAndReadsAnEntryWithTwoMore) {
  // The 200,000-byte entry makes the archive longer than kZipTailBytes. Otherwise the unsigned
  // `size - kZipTailBytes` below would wrap.
  const std::string archive = build_test_zip({TestEntry{.name = "manifest.json", .content = R"({"v":1})"},
                                              TestEntry{.name = "big.txt", .content = std::string(200'000, 'b')}});
  server_.route("/pack.zip", static_file(archive));
  HttpRangeSource http = source({"/pack.zip"});
  auto listing = run(range_zip_central_directory(http));
  ASSERT_TRUE(listing) << listing.error();
  const std::uint64_t size = archive.size();
  // The one-byte probe learns the total, and only then can the tail be asked for by absolute
  // offsets. Range ends are inclusive, hence size - 1.
  EXPECT_EQ(ranges_asked("/pack.zip"),
            (std::vector<std::string>{"bytes=0-0", "bytes=" + std::to_string(size - kZipTailBytes) + "-" +
                                                       std::to_string(size - 1)}));
  server_.clear_requests();
  auto manifest = run(range_zip_entry_fetch(http, *listing, listing->entries[0], 2 << 20));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(*manifest, R"({"v":1})");
  // The local header takes 30 fixed bytes plus 13 for "manifest.json", so bytes 0 to 42. Four
  // bytes of extra field follow, which only that header reveals, so the 7 bytes of content start
  // at 47 and end at 53.
  EXPECT_EQ(ranges_asked("/pack.zip"), (std::vector<std::string>{"bytes=0-42", "bytes=47-53"}));
  EXPECT_EQ(http.state().total, size);
}

TEST_F(HttpRangeSourceTest, ReadsAShortArchiveWhole) {
  const std::string archive = build_test_zip({TestEntry{.name = "a", .content = "x"}});
  server_.route("/small.zip", static_file(archive));
  HttpRangeSource http = source({"/small.zip"});
  auto tail = run(http.tail(kZipTailBytes));
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(tail->bytes, archive);
  // With an archive shorter than the tail, the start is held at 0 instead of going below it.
  EXPECT_EQ(ranges_asked("/small.zip"),
            (std::vector<std::string>{"bytes=0-0", "bytes=0-" + std::to_string(archive.size() - 1)}));
}

TEST_F(HttpRangeSourceTest, TriesTheNextCandidateAndPinsTheFirstThatAnswersProperly) {
  const std::string data = olvex::test::http::pattern_bytes(1000);
  server_.route("/ignores", static_file(data, RangeMode::Ignore));
  server_.route("/good", static_file(data));
  server_.route("/also-good", static_file(data));
  // The first candidate answers 200 to a Range request and is passed over; the second is pinned,
  // so the third must never be contacted.
  HttpRangeSource http = source({"/ignores", "/good", "/also-good"});
  auto tail = run(http.tail(100));
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(tail->bytes, data.substr(900));
  EXPECT_EQ(http.state().pinned, Url::parse(server_.url("/good")).value());
  EXPECT_EQ(log_.lines_with("range tail failed: " + server_.url("/ignores") + " answered 200 OK to a Range request").size(),
            1u);

  auto piece = run(http.range(10, 5));
  ASSERT_TRUE(piece);
  EXPECT_EQ(*piece, data.substr(10, 5));
  // The single request to /ignores is its failed probe. After pinning, range() goes straight to
  // /good without probing again: its third request is already bytes=10-14.
  EXPECT_EQ(server_.request_count("/ignores"), 1u);
  EXPECT_EQ(server_.request_count("/also-good"), 0u);
  EXPECT_EQ(ranges_asked("/good"), (std::vector<std::string>{"bytes=0-0", "bytes=900-999", "bytes=10-14"}));

  // Once pinned, a failure of the pinned URL is the call's failure; the others are not asked.
  server_.route("/good", Reply{.status = 503});
  auto failed = run(http.range(0, 1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), server_.url("/good") + " answered 503 Service Unavailable to a Range request");
  EXPECT_EQ(server_.request_count("/also-good"), 0u);
}

// Builds a 206 whose Content-Range is free to contradict its body, which is what the refusals
// below need.
Reply partial(std::string content_range, std::string body) {
  return Reply{.status = 206, .body = std::move(body)}.header("Content-Range", std::move(content_range));
}

TEST_F(HttpRangeSourceTest, RefusesAnswersThatAreNotExactlyTheRangeAskedFor) {
  struct Case {
    const char* what;
    Reply reply;
    std::string error;  // after the URL
  };
  // These replies answer the first request, the probe for 0-0. In "0-0/0" the range is the one
  // asked for, but byte 0 does not exist in a file of 0 bytes.
  const Case cases[] = {
      {"no Content-Range", Reply{.status = 206, .body = "x"}, " sent no usable Content-Range"},
      {"unknown total", partial("bytes 0-0/*", "x"), " sent no usable Content-Range"},
      {"a byte outside visible ASCII", partial("bytes 0-0/10\x7f", "x"), " sent no usable Content-Range"},
      {"the whole file for the probe", partial("bytes 0-99/100", std::string(100, 'x')),
       " answered with bytes 0-99/100, not the range asked for"},
      {"an end past the total", partial("bytes 0-0/0", "x"), " answered with bytes 0-0/0, not the range asked for"},
      {"a longer body", partial("bytes 0-0/100", "xy"), " sent 2 bytes for 0-0"},
  };
  for (const Case& c : cases) {
    server_.route("/f", c.reply);
    // A fresh source for each case keeps a pin or total from carrying over.
    HttpRangeSource http = source({"/f"});
    auto tail = run(http.tail(10));
    ASSERT_FALSE(tail) << c.what;
    EXPECT_EQ(tail.error(), server_.url("/f") + c.error) << c.what;
    EXPECT_EQ(http.state().pinned, std::nullopt) << c.what;
  }

  // A body that ends cleanly before its range is complete.
  server_.route("/short", Reply{.status = 206, .body = "abcde", .framing = Reply::Framing::CloseDelimited}.header(
                              "Content-Range", "bytes 0-9/100"));
  // The reply has no declared length, so the client sees a normal end and only the byte count
  // shows that 5 of 10 came. The error also shows that range() sends no probe, since 0-9 would
  // have been refused as an answer to 0-0.
  HttpRangeSource short_body = source({"/short"});
  auto got = run(short_body.range(0, 10));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), server_.url("/short") + " sent 5 bytes for 0-9");
}

TEST_F(HttpRangeSourceTest, AnArchiveThatChangesLengthFailsTheSource) {
  const std::string first = olvex::test::http::pattern_bytes(1000);
  server_.route("/changing", static_file(first));
  HttpRangeSource http = source({"/changing"});
  ASSERT_TRUE(run(http.tail(10)));
  server_.route("/changing", static_file(olvex::test::http::pattern_bytes(1200)));
  // Bytes 0 to 3 exist in both versions; the total in the answer, 1200 against the remembered
  // 1000, is what fails the call. The remembered total is not replaced.
  auto read = run(http.range(0, 4));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), server_.url("/changing") + " reports 1200 bytes in total, expected 1000");
  EXPECT_EQ(http.state().total, 1000u);
}

TEST_F(HttpRangeSourceTest, EmptyRequestsAndEmptyCandidateLists) {
  server_.route("/f", static_file("abc"));
  HttpRangeSource http = source({"/f"});
  // A zero-length range succeeds even at offset 5 of a 3-byte file, because it is answered before
  // any request goes out.
  auto nothing = run(http.range(5, 0));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");
  auto empty_tail = run(http.tail(0));
  ASSERT_FALSE(empty_tail);
  EXPECT_EQ(empty_tail.error(), "empty tail");
  EXPECT_EQ(server_.requests().size(), 0u);

  HttpRangeSource none = source({});
  auto tail = run(none.tail(10));
  ASSERT_FALSE(tail);
  EXPECT_EQ(tail.error(), "no source");
  auto range = run(none.range(0, 10));
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), "no source");
}

TEST_F(HttpRangeSourceTest, AConnectionFailureNamesTheUrlAndTheClientText) {
  TestServer gone;
  // The URL is taken while the server still listens; once it has stopped, connecting to that port
  // fails.
  const std::string url = gone.url("/a.zip");
  gone.stop();
  HttpRangeSource http(std::vector<Url>{Url::parse(url).value()}, client(), log_.logger());
  auto tail = run(http.tail(10));
  ASSERT_FALSE(tail);
  // rfind with position 0 tests for a prefix, leaving the system-dependent rest of the message
  // open.
  EXPECT_EQ(tail.error().rfind(url + ": error sending request for url (" + url + ")", 0), 0u) << tail.error();
}

}  // namespace
}  // namespace olvex::tasks::download
