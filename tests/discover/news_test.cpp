// News sources, the merged feed and the Minecraft news reader against loopback sources: RSS
// feeds paged here, JSON news sources paging themselves, and the news search service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "discover/commands/news_feed.hpp"
#include "discover/commands/news_sources.hpp"
#include "discover/helpers/mc_news/mc_news.hpp"
#include "runtime/runtime.hpp"
#include "support/http/query_pairs.hpp"
#include "support/http/test_server.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"

namespace olvex::discover::commands {
namespace {

using test::http::Reply;
using test::http::TestServer;

// A 200 answer with this body.
Reply body_reply(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

// Item i is stamped i % 24 hours, so item 1 is the oldest of the first twelve and item 24 drops
// back to hour 0. Tests that page through the feed must not expect the items in document order.
std::string rss_with_items(int count, const std::string& title = "Feed") {
  std::string doc = "<rss><channel><title>" + title + "</title>";
  for (int i = 1; i <= count; ++i) {
    doc += "<item><title>item " + std::to_string(i) + "</title><link>https://news.example/" + std::to_string(i) +
           "</link><pubDate>Wed, 01 May 2024 " + (i < 10 ? "0" : "") + std::to_string(i % 24) +
           ":00:00 +0000</pubDate></item>";
  }
  return doc + "</channel></rss>";
}

// Points the endpoint table at the loopback server, so that its URLs count as the community feed
// and as the Minecraft news search, and runs the two news commands to completion on a small
// runtime.
class NewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::addresses::Endpoints table;
    // The community feed is recognised by its address, so /api/articles/rss on this server is
    // treated as the real one would be.
    table.community_web = server_.origin();
    table.mc_news_search = server_.origin();
    table.minecraft_web = "https://www.minecraft.example";
    utils::addresses::override_endpoints(table);
  }
  // The override is not part of the fixture object, so without this reset it would carry over into
  // later tests in the same process.
  void TearDown() override { utils::addresses::override_endpoints(utils::addresses::Endpoints{}); }

  DiscoverClient client() {
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    return DiscoverClient(tasks::net::HttpClient::build(runtime_->executor(), std::move(options)).value());
  }

  // Blocks until every source has been described. The inner lambda captures nothing and takes its
  // arguments by value, so the coroutine owns them while it is suspended.
  std::vector<NewsSourceInfo> sources(std::vector<std::string> urls) {
    auto body = [](DiscoverClient c, std::vector<std::string> urls) -> boost::asio::awaitable<std::vector<NewsSourceInfo>> {
      co_return co_await fetch_news_sources_info(c, std::move(urls));
    };
    return runtime_->block_on(body(client(), std::move(urls))).value();
  }

  NewsPostResponse feed(std::vector<NewsPostRequest> requests) {
    auto body = [](DiscoverClient c, std::vector<NewsPostRequest> r) -> boost::asio::awaitable<NewsPostResponse> {
      co_return co_await fetch_news_post_summaries(c, std::move(r));
    };
    return runtime_->block_on(body(client(), std::move(requests))).value();
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  TestServer server_;
};

// The test is on the text of the URL, without regard to case: "rss" or "feed" anywhere counts,
// even in the host name or inside "feedback", while ".xml" counts only at the very end, so a query
// after it makes the URL a JSON source.
TEST(NewsKinds, WhichUrlsAreRss) {
  const std::pair<const char*, bool> cases[] = {
      {"https://a.example/RSS/latest", true}, {"https://a.example/news.XML", true},
      {"https://a.example/feedback", true},   {"https://Feed.example/x", true},
      {"https://a.example/news", false},      {"https://a.example/news.xml?x=1", false},
  };
  for (const auto& [url, rss] : cases) EXPECT_EQ(is_rss_source(url), rss) << url;
}

TEST(NewsKinds, RssLabels) {
  helpers::rss::RssFeed feed;
  // The title begins with an ideographic space (U+3000), so trimming has to know Unicode white
  // space, not just ASCII.
  feed.channel.title = "\xE3\x80\x80 Spaced Title \n";
  EXPECT_EQ(rss_source_info("https://a.example/rss", feed),
            (NewsSourceInfo{"Spaced Title", "Spaced Title", "https://a.example/rss", ""}));
  // A blank title counts as missing: the short name becomes "RSS" and the full name comes from the
  // description.
  feed.channel.title = "  ";
  feed.channel.description = "About";
  EXPECT_EQ(rss_source_info("https://a.example/rss", feed), (NewsSourceInfo{"RSS", "About", "https://a.example/rss", ""}));
}

TEST_F(NewsTest, SourcesDescribeThemselves) {
  server_.route("/blog/rss", body_reply(rss_with_items(1, " My Blog ")));
  server_.route("/api/articles/rss", body_reply(rss_with_items(1, "Other title")));
  server_.route("/api/articles/rss/", body_reply(rss_with_items(1, "Other title")));
  // Answers 404 on purpose: the body is read whatever the status. The number given as name becomes
  // an empty string and the unknown key is ignored, without losing fullName.
  server_.route("/launcher-news", test::http::json_reply(
                                      R"({"sourceInfo":{"name":5,"fullName":"Launcher News","iconSrc":"/i.png","x":1},"posts":[]})",
                                      404));
  server_.route("/garbage", test::http::json_reply("[1,2]"));
  const std::string community = server_.url("/api/articles/rss");
  // The URLs cover a plain feed, the community feed with and without a trailing slash, a JSON
  // source with a query, an answer of the wrong shape, a path with no route, and a repeat of the
  // first.
  auto infos = sources({server_.url("/blog/rss"), community, community + "/", server_.url("/launcher-news?lang=zh"),
                        server_.url("/garbage"), server_.url("/gone-feed"), server_.url("/blog/rss")});
  ASSERT_EQ(infos.size(), 7u);
  EXPECT_EQ(infos[0], (NewsSourceInfo{"My Blog", "My Blog", server_.url("/blog/rss"), ""}));
  // The community feed gets its fixed labels; the "Other title" in its document is not used.
  EXPECT_EQ(infos[1], (NewsSourceInfo{std::string(kCommunityFeedName), std::string(kCommunityFeedFullName), community,
                                      std::string(kCommunityFeedIcon)}));
  EXPECT_EQ(infos[2].name, "Other title");  // with a trailing "/" it is any feed
  EXPECT_EQ(infos[3], (NewsSourceInfo{"", "Launcher News", server_.url("/launcher-news?lang=zh"), "/i.png"}));
  // A source that cannot be read still gets an entry, with blank labels and its own URL, so the
  // answer lines up with the list that was asked.
  EXPECT_EQ(infos[4], (NewsSourceInfo{"", "", server_.url("/garbage"), ""}));
  EXPECT_EQ(infos[5], (NewsSourceInfo{"", "", server_.url("/gone-feed"), ""}));
  // Duplicates are not merged; the repeated URL is described a second time.
  EXPECT_EQ(infos[6], infos[0]);
  bool asked = false;
  for (const auto& r : server_.requests()) {
    if (r.path == "/launcher-news") {
      asked = true;
      EXPECT_EQ(r.target, "/launcher-news?lang=zh&pageSize=0");
    }
  }
  // Without this the loop above would pass even if the source had never been asked.
  EXPECT_TRUE(asked);
  EXPECT_TRUE(sources({}).empty());
}

TEST_F(NewsTest, ThirtyRssItemsPaged) {
  server_.route("/thirty.xml", body_reply(rss_with_items(30)));
  server_.route("/twelve/feed", body_reply(rss_with_items(12)));
  const std::string url = server_.url("/thirty.xml");
  struct Case {
    std::optional<std::uint64_t> cursor;
    std::size_t posts;
    std::optional<std::uint64_t> next;
    std::string first;
  };
  // Pages hold 12 items and count from 1; no cursor and 0 both mean the first page. Cursor 2 gives
  // items 13 to 24 and next 3, cursor 3 the last six and no next. For UINT64_MAX the offset
  // (cursor - 1) * 12 does not fit in 64 bits, and the page must still come out empty.
  const Case cases[] = {{std::nullopt, 12, 2, "item 1"}, {0, 12, 2, "item 1"}, {2, 12, 3, "item 13"},
                        {3, 6, std::nullopt, "item 25"}, {4, 0, std::nullopt, ""},
                        {UINT64_MAX, 0, std::nullopt, ""}};
  for (const auto& c : cases) {
    auto page = feed({{url, c.cursor}});
    ASSERT_EQ(page.posts.size(), c.posts);
    ASSERT_TRUE(page.cursors);
    if (c.next) {
      // A missing cursor reads as 0, which no case expects, so it fails the check instead of
      // dereferencing null.
      EXPECT_EQ(page.cursors->find(url) ? *page.cursors->find(url) : 0, *c.next);
    } else {
      EXPECT_TRUE(page.cursors->empty());
    }
    if (!page.posts.empty()) {
      // Newest first: the page's items sorted by their times.
      std::vector<std::string> titles;
      for (const auto& p : page.posts) titles.push_back(p.title);
      // Searched for instead of taken from the front: on the first page item 1 has the earliest
      // time and ends up last.
      EXPECT_NE(std::find(titles.begin(), titles.end(), c.first), titles.end());
      EXPECT_TRUE(std::is_sorted(page.posts.begin(), page.posts.end(),
                                 [](const auto& a, const auto& b) { return a.create_at > b.create_at; }));
      EXPECT_EQ(page.posts[0].source.endpoint_url, url);
      EXPECT_EQ(std::get<0>(page.posts[0].image_src), "");
    }
  }
  // Exactly one full page: twelve items must not announce an empty second page.
  EXPECT_TRUE(feed({{server_.url("/twelve/feed"), std::nullopt}}).cursors->empty());
}

// However long the list a page sends, only a few sources are asked at once: a list of ten
// thousand started ten thousand requests together, with their bodies and connections.
TEST_F(NewsTest, ALongListOfSourcesIsAskedAFewAtATime) {
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  // The handler refers to the test's local counters, which holds because feed() and sources()
  // block until their requests are done.
  server_.route("/many/feed", [&](const test::http::RecordedRequest&) {
    const int now = ++in_flight;
    // Raises the maximum without a lock. A failed exchange reloads seen: with now 5 and seen 3, if
    // another thread has stored 6 meanwhile, seen becomes 6 and the loop ends without lowering it.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Holds each request open long enough for others to overlap it; instant answers could hide a
    // missing bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --in_flight;
    return body_reply(rss_with_items(1));
  });
  constexpr int kSources = 40;
  // The bound the behaviour page names.
  constexpr int kAtOnce = 8;
  std::vector<NewsPostRequest> requests;
  std::vector<std::string> urls;
  for (int i = 0; i < kSources; ++i) {
    // The query makes every URL distinct while all of them reach the same route, so the order of
    // the results can be checked.
    urls.push_back(server_.url("/many/feed?n=" + std::to_string(i)));
    requests.push_back({urls.back(), std::nullopt});
  }
  const NewsPostResponse page = feed(requests);
  EXPECT_EQ(page.posts.size(), static_cast<std::size_t>(kSources));
  EXPECT_LE(most.load(), kAtOnce);
  // Guards the other side: asking the sources one by one would also satisfy the upper bound.
  EXPECT_GT(most.load(), 1);

  // Starts the maximum afresh, or the second check would only see the peak of the feed request.
  most = 0;
  const std::vector<NewsSourceInfo> infos = sources(urls);
  ASSERT_EQ(infos.size(), static_cast<std::size_t>(kSources));
  // In the order asked, whatever order they came in.
  for (int i = 0; i < kSources; ++i) EXPECT_EQ(infos[i].endpoint_url, urls[i]);
  EXPECT_LE(most.load(), kAtOnce);
}

TEST(NewsItems, PostFields) {
  helpers::rss::RssItem item;
  item.title = "t";
  // A link of blanks counts as missing, so the trimmed guid takes its place; with the guid cleared
  // further down, the link is simply empty.
  item.link = "  ";
  item.guid = "  https://news.example/guid  ";
  item.pubDate = "2024-05-01T10:00:00.5+02:00";
  item.category = "c";
  NewsSourceInfo source{"n", "f", "u", ""};
  auto post = rss_item_to_post(item, source);
  EXPECT_EQ(post.link, "https://news.example/guid");
  // Times are converted to UTC and fractions written with three digits: 10:00:00.5 at +02:00
  // becomes 08:00:00.500.
  EXPECT_EQ(post.create_at, "2024-05-01T08:00:00.500+00:00");
  EXPECT_EQ(post.keywords, "c");
  EXPECT_EQ(post.image_src, (ImageSrc{"", 0, 0}));
  item.guid.clear();
  item.pubDate.clear();
  post = rss_item_to_post(item, source);
  EXPECT_EQ(post.link, "");
  // A missing date is the current time, so the post sorts before older ones.
  EXPECT_GT(post.create_at, "2024-05-01T08:30:00+00:00");
}

// Pages are matched to requests by index, and an empty optional marks a source that failed. The
// merge sorts all posts newest first and gathers the cursors by URL.
TEST(NewsMerge, OrderCursorsAndFailedSources) {
  auto post = [](std::string title, std::string at) {
    NewsPostSummary p;
    p.title = std::move(title);
    p.create_at = std::move(at);
    return p;
  };
  // "a" is asked twice, so two pages compete for one cursor key.
  std::vector<NewsPostRequest> requests = {{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}, {"a", 5}};
  std::vector<std::optional<NewsPostResponse>> pages(4);
  pages[0] = NewsPostResponse{{post("a1", "2024-05-01T08:30:00+00:00"), post("a2", "2024-05-01T08:30:00.500+00:00")}, 2, {}};
  pages[1] = NewsPostResponse{{post("b1", "2024-05-01T08:30:00+00:00")}, std::nullopt, json::OrderedMap<std::uint64_t>{}};
  pages[3] = NewsPostResponse{{post("a3", "2023-01-01T00:00:00+00:00")}, 7, {}};
  auto merged = merge_news_pages(requests, std::move(pages));
  std::vector<std::string> titles;
  for (const auto& p : merged.posts) titles.push_back(p.title);
  // a2 is half a second newer than a1. a1 and b1 have the same time and keep the order of their
  // requests. The failed "c" adds nothing.
  EXPECT_EQ(titles, (std::vector<std::string>{"a2", "a1", "b1", "a3"}));
  // The merged answer has no single next; paging goes on through the cursors, one per URL.
  EXPECT_FALSE(merged.next);
  ASSERT_TRUE(merged.cursors);
  EXPECT_EQ(merged.cursors->size(), 1u);
  // The later request for the same URL wins, 7 over 2. "b" has no next page and so gets no entry.
  EXPECT_EQ(*merged.cursors->find("a"), 7u);
  // With no requests the cursors are an empty object, not null.
  EXPECT_EQ(*codec::encode_compact(merge_news_pages({}, {})), R"({"posts":[],"next":null,"cursors":{}})");
}

TEST_F(NewsTest, JsonNewsSourcesPageThemselves) {
  // The page carries things the merge must drop or replace: an unknown key in the post, a cursors
  // object of its own, and a source whose endpointUrl is not the address that was asked.
  const std::string page = R"({"posts":[{"title":"j","abstract":"a","keywords":"k","imageSrc":["https://i.example/x.png",3,4],)"
                           R"("source":{"name":"J","fullName":"JS","endpointUrl":"https://elsewhere.example","iconSrc":""},)"
                           R"("createAt":"2030-01-01T00:00:00+00:00","link":"l","extra":true}],"next":9,"cursors":{"x":1}})";
  server_.route("/json-news", test::http::json_reply(page));
  server_.route("/no-posts", test::http::json_reply(R"({"next":1})"));
  server_.route("/no-link", test::http::json_reply(
                                R"({"posts":[{"title":"j","abstract":"a","keywords":"k","imageSrc":["",0,0],)"
                                R"("source":{"name":"J","fullName":"JS","endpointUrl":"","iconSrc":""},"createAt":"x"}]})"));
  // An unknown key inside source is refused, although one directly in the post is accepted.
  server_.route("/strict-source", test::http::json_reply(
                                      R"({"posts":[{"title":"j","abstract":"a","keywords":"k","imageSrc":["",0,0],)"
                                      R"("source":{"name":"J","fullName":"JS","endpointUrl":"","iconSrc":"","more":1},)"
                                      R"("createAt":"x","link":"l"}]})"));
  const std::string url = server_.url("/json-news");
  auto merged = feed({{url, 0}, {server_.url("/no-posts"), std::nullopt}, {server_.url("/no-link"), std::nullopt},
                      {server_.url("/strict-source"), std::nullopt}});
  // The three faulty pages, without posts, without a link and with the extra source key, are each
  // dropped while the good one is kept.
  ASSERT_EQ(merged.posts.size(), 1u);
  // Replaced by the URL asked, which is also the key of the cursor below, so a post can be matched
  // to its source.
  EXPECT_EQ(merged.posts[0].source.endpoint_url, url);
  EXPECT_EQ(merged.posts[0].image_src, (ImageSrc{"https://i.example/x.png", 3, 4}));
  EXPECT_EQ(merged.cursors->size(), 1u);
  EXPECT_EQ(*merged.cursors->find(url), 9u);
  for (const auto& r : server_.requests()) {
    if (r.path == "/json-news") {
      // A JSON source interprets cursors itself, so 0 is sent as given; only a missing cursor
      // leaves the parameter out.
      EXPECT_EQ(r.target, "/json-news?pageSize=12&cursor=0");
    }
    if (r.path == "/no-posts") {
      EXPECT_EQ(r.target, "/no-posts?pageSize=12");
    }
  }
}

TEST_F(NewsTest, MinecraftNews) {
  const std::string base = helpers::mc_news::mc_news_base_url();
  EXPECT_EQ(base, server_.origin() + "/api/v1.0");
  // Trailing slashes of the base are removed before the path is added.
  EXPECT_EQ(helpers::mc_news::mc_news_search_url(base + "//", 1),
            base + "/zh-cn/search?page=1&pageSize=12&sortType=Recent&category=News&newsOnly=true");
  server_.route("/api/v1.0/zh-cn/search", [](const test::http::RecordedRequest& r) {
    const auto query = test::http::query_pairs(r.target);
    // Page 9 gives numFound as a string, which makes the page unreadable; page 8 is an object
    // without a result. Neither may fail the feed.
    if (query.at("page") == "9") return test::http::json_reply(R"({"result":{"numFound":"25"}})");
    if (query.at("page") == "8") return test::http::json_reply("{}");
    // A's time is in seconds and B's in milliseconds, and C has none, nor a link or an image.
    return test::http::json_reply(
        R"({"result":{"numFound":25,"results":[{"title":"A","url":"https://mc.example/a","description":"d",)"
        R"("image":"https://mc.example/a.png","time":1714552200},{"title":"B","time":1714552200123},{"title":"C"}]}})");
  });
  struct Case {
    std::optional<std::uint64_t> cursor;
    std::optional<std::uint64_t> next;
  };
  // With 25 results and 12 to a page, page 2 reaches 24 and leads to 3, while page 3 covers the
  // rest and has no next. No cursor means page 1.
  for (const Case& c : {Case{std::nullopt, 2}, Case{2, 3}, Case{3, std::nullopt}}) {
    auto merged = feed({{base + "/", c.cursor}});
    ASSERT_EQ(merged.posts.size(), 3u);
    // B is 123 ms newer than A once both units are understood, so it comes first; C falls back to
    // 1970 and comes last.
    EXPECT_EQ(merged.posts[0].title, "B");
    EXPECT_EQ(merged.posts[0].create_at, "2024-05-01T08:30:00.123+00:00");
    EXPECT_EQ(merged.posts[1].create_at, "2024-05-01T08:30:00+00:00");
    EXPECT_EQ(merged.posts[1].image_src, (ImageSrc{"https://mc.example/a.png", 0, 0}));
    EXPECT_EQ(merged.posts[2].create_at, "1970-01-01T00:00:00+00:00");
    // The source and the cursor key keep the URL exactly as asked, trailing slash included,
    // although the slash is removed for the search request.
    EXPECT_EQ(merged.posts[2].source,
              (NewsSourceInfo{std::string(helpers::mc_news::kShortName), "Minecraft Official News", base + "/",
                              "https://www.minecraft.example/etc.clientlibs/minecraftnet/clientlibs/clientlib-site/resources/favicon.ico"}));
    if (c.next) {
      EXPECT_EQ(*merged.cursors->find(base + "/"), *c.next);
    } else {
      EXPECT_TRUE(merged.cursors->empty());
    }
  }
  EXPECT_TRUE(feed({{base, 8}}).posts.empty());
  auto bad = feed({{base, 9}});
  EXPECT_TRUE(bad.posts.empty() && bad.cursors->empty());
}

}  // namespace
}  // namespace olvex::discover::commands
