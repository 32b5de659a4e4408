// The RSS reader: documents of the shapes feeds come in, the ones it refuses, and fetching
// with the body's character set.
#include "discover/helpers/rss/rss_reader.hpp"

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "support/http/test_server.hpp"

namespace olvex::discover::helpers::rss {
namespace {

using test::http::Reply;
using test::http::TestServer;

// A 200 answer with this body.
Reply body_reply(std::string body) {
  // No status is set, so the 200 is what a fresh Reply carries. Callers chain header() onto the
  // result.
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

// The body cut off after `bytes` bytes.
Reply cut_reply(std::string body, std::size_t bytes) {
  Reply reply = body_reply(std::move(body));
  reply.cut_after = bytes;
  return reply;
}

// Packs the awkward cases into one feed: blanks around plain text and inside CDATA, prefixed
// elements, an image with a title of its own, attributes on read elements, and a second item with
// nearly everything absent.
constexpr const char* kRss2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before the root -->
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom" xmlns:content="http://purl.org/rss/1.0/modules/content/">
  <channel>
    <title>  Kelm News &amp; Notes </title>
    <link>https://news.example/</link>
    <description><![CDATA[ The <b>latest</b> ]]></description>
    <atom:link href="https://news.example/rss" rel="self"/>
    <image><url>https://news.example/logo.png</url><title>ignored</title></image>
    <item>
      <title><![CDATA[  Spaced title  ]]></title>
      <link>https://news.example/1</link>
      <description>&lt;p&gt;Hello&lt;/p&gt; &#x4E2D;&#25991;</description>
      <pubDate>
        Wed, 01 May 2024 16:30:00 GMT
      </pubDate>
      <guid isPermaLink="false">id-1</guid>
      <category domain="x">Updates</category>
      <content:encoded><![CDATA[<p>a long body that is skipped</p>]]></content:encoded>
    </item>
    <item><title>Only a title</title></item>
  </channel>
</rss>)";

TEST(RssReader, AnRss2Feed) {
  auto feed = read_rss_feed(kRss2);
  ASSERT_TRUE(feed) << feed.error();
  // Plain text loses its outer blanks and has &amp; decoded. The title inside <image> neither
  // replaces this one nor counts as a second channel title, which would refuse the feed.
  EXPECT_EQ(feed->channel.title, "Kelm News & Notes");
  // CDATA text keeps its outer blanks, unlike the plain title above, and its markup stays as
  // literal characters.
  EXPECT_EQ(feed->channel.description, " The <b>latest</b> ");
  ASSERT_EQ(feed->channel.item.size(), 2u);
  const RssItem& first = feed->channel.item[0];
  EXPECT_EQ(first.title, "  Spaced title  ");
  EXPECT_EQ(first.link, "https://news.example/1");
  // Both kinds of character reference end up as UTF-8: hexadecimal 4E2D gives E4 B8 AD, decimal
  // 25991 (hexadecimal 6587) gives E6 96 87.
  EXPECT_EQ(first.description, "<p>Hello</p> \xE4\xB8\xAD\xE6\x96\x87");
  // The line breaks and indentation around the date in the document are trimmed too.
  EXPECT_EQ(first.pubDate, "Wed, 01 May 2024 16:30:00 GMT");
  EXPECT_EQ(first.guid, "id-1");
  EXPECT_EQ(first.category, "Updates");
  const RssItem& second = feed->channel.item[1];
  EXPECT_EQ(second.title, "Only a title");
  // Absent children leave empty strings; they do not make the item fail.
  EXPECT_TRUE(second.link.empty() && second.description.empty() && second.pubDate.empty() && second.guid.empty() &&
              second.category.empty());
}

TEST(RssReader, OtherShapesReadAsWhatTheyHold) {
  // Atom: the root's children are no channel.
  auto atom = read_rss_feed(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title><entry><title>e</title></entry></feed>)");
  ASSERT_TRUE(atom);
  EXPECT_TRUE(atom->channel.title.empty() && atom->channel.item.empty());
  // RDF (RSS 1.0): the items stand beside the channel.
  auto rdf = read_rss_feed(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">)"
                           R"(<channel><title>R</title><description>D</description></channel>)"
                           R"(<item><title>i</title></item></rdf:RDF>)");
  ASSERT_TRUE(rdf);
  EXPECT_EQ(rdf->channel.title, "R");
  EXPECT_EQ(rdf->channel.description, "D");
  EXPECT_TRUE(rdf->channel.item.empty());
  // A self-closed element and one with no text both read as present but empty.
  auto empty = read_rss_feed("<rss><channel><title/><description></description></channel></rss>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->channel.title.empty());
  // A well-formed HTML page is an empty channel.
  EXPECT_TRUE(read_rss_feed("<html><body><p>503</p></body></html>"));
}

TEST(RssReader, DocumentsThatAreRefusedWhole) {
  // An element read as a single text may not repeat or hold markup, and items must stand next to
  // each other: the second entry fails because <image/> parts them. &nbsp; is not one of XML's
  // predefined entities, and &boom; is refused although its DTD declares it.
  const char* refused[] = {
      "<rss><channel><item><category>a</category><category>b</category></item></channel></rss>",
      "<rss><channel><item><title>1</title></item><image/><item><title>2</title></item></channel></rss>",
      "<rss><channel><title>a</title><title>b</title></channel></rss>",
      "<rss><channel/><channel/></rss>",
      "<rss><channel><title>a <b>bold</b></title></channel></rss>",
      "<rss><channel><title>unclosed</channel></rss>",
      "<rss><channel><title>&nbsp;</title></channel></rss>",
      "<rss><channel><title>a & b</title></channel></rss>",
      "<!DOCTYPE rss [<!ENTITY boom \"lots\">]><rss><channel><title>&boom;</title></channel></rss>",
      "",
      "not xml at all",
  };
  for (const char* document : refused) EXPECT_FALSE(read_rss_feed(document)) << document;
}

class RssFetchTest : public ::testing::Test {
 protected:
  std::optional<RssFeed> fetch(const std::string& path) {
    // The lambda captures nothing and takes its arguments by value, so the coroutine's own frame
    // keeps them alive across suspensions.
    auto body = [](DiscoverClient client, std::string url) -> boost::asio::awaitable<std::optional<RssFeed>> {
      co_return co_await fetch_rss_feed(client, std::move(url));
    };
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    auto http = tasks::net::HttpClient::build(runtime_->executor(), std::move(options)).value();
    // The last value() unwraps only the run on the runtime; a failed fetch still comes back as an
    // empty optional.
    return runtime_->block_on(body(DiscoverClient(std::move(http)), server_.url(path))).value();
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  TestServer server_;
};

TEST_F(RssFetchTest, TheBodysCharacterSet) {
  const std::string gbk_title = "\xD0\xC2\xCE\xC5";  // 新闻 in GBK
  // There is no XML declaration, so only the Content-Type header can name the character set.
  const std::string document = "<rss><channel><title>" + gbk_title + "</title></channel></rss>";
  server_.route("/gbk", body_reply(document).header("Content-Type", "application/rss+xml; charset=gbk"));
  server_.route("/plain", body_reply(document).header("Content-Type", "application/rss+xml"));
  // The header claims gbk, but the body starts with the UTF-8 byte order mark EF BB BF and its
  // title is UTF-8.
  server_.route("/bom", body_reply("\xEF\xBB\xBF<rss><channel><title>\xE6\x96\xB0</title></channel></rss>")
                            .header("Content-Type", "text/xml; charset=gbk"));
  auto gbk = fetch("/gbk");
  ASSERT_TRUE(gbk);
  // The four GBK bytes come out as the same two characters in UTF-8, three bytes each.
  EXPECT_EQ(gbk->channel.title, "\xE6\x96\xB0\xE9\x97\xBB");
  auto plain = fetch("/plain");
  ASSERT_TRUE(plain);
  // With no charset the bytes are taken as UTF-8. They are not valid there, so U+FFFD (EF BF BD)
  // appears in the title, yet the fetch succeeds.
  EXPECT_NE(plain->channel.title.find("\xEF\xBF\xBD"), std::string::npos);
  auto bom = fetch("/bom");
  ASSERT_TRUE(bom);
  // The mark wins over the header; decoding as GBK would have changed these bytes.
  EXPECT_EQ(bom->channel.title, "\xE6\x96\xB0");
}

TEST_F(RssFetchTest, AbsentOnEveryFailure) {
  // The body is a good feed, so the status alone makes the result absent.
  server_.route("/missing", test::http::status_reply(404, {}, kRss2));
  // The unclosed <p> matters: a well-formed page would read as an empty channel and the result
  // would be present.
  server_.route("/html", body_reply("<html><p>oops</html>"));
  // The first 100 bytes end inside the start tag of <rss>.
  server_.route("/cut", cut_reply(kRss2, 100));
  EXPECT_FALSE(fetch("/missing"));
  EXPECT_FALSE(fetch("/html"));
  EXPECT_FALSE(fetch("/cut"));
}

}  // namespace
}  // namespace olvex::discover::helpers::rss
