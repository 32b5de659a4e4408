// Our RSS reader against rss-parser (npm, tests/peers) on a feed written the way the community's
// articles feed is: the same channel labels and item texts.
#include <gtest/gtest.h>

#include "discover/helpers/rss/rss_reader.hpp"
#include "support/node_peer.hpp"
#include "support/test_data.hpp"

namespace olvex::discover::helpers::rss {
namespace {

// Parses one feed file twice, with our reader and with a Node script around rss-parser, and
// compares the texts of the channel and of each item. The script is given the file's path, our
// reader its bytes. Where the package is not installed the test skips before Node is started.
TEST(RssPeer, TheSameTextsAsRssParser) {
  if (!test::peer_installed("rss-parser")) GTEST_SKIP() << "rss-parser is not installed (scripts/peers.sh)";
  const auto path = test::data_path("discover/community_articles.xml");
  auto theirs = test::run_node_json(test::peers_folder() / "rss_feed.js", {path.string()});
  ASSERT_TRUE(theirs);
  auto ours = read_rss_feed(test::read_data_file("discover/community_articles.xml"));
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_EQ(ours->channel.title, theirs->find("title")->as_string());
  EXPECT_EQ(ours->channel.description, theirs->find("description")->as_string());
  const auto& items = theirs->find("items")->as_array();
  // Must be fatal: the loop uses one index for both lists, and a shorter list of ours would be
  // read past its end.
  ASSERT_EQ(ours->channel.item.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RssItem& item = ours->channel.item[i];
    // The trailing index names the item that differs.
    EXPECT_EQ(item.title, items[i].find("title")->as_string()) << i;
    EXPECT_EQ(item.link, items[i].find("link")->as_string()) << i;
    EXPECT_EQ(item.pubDate, items[i].find("pubDate")->as_string()) << i;
    EXPECT_EQ(item.guid, items[i].find("guid")->as_string()) << i;
    EXPECT_EQ(item.category, items[i].find("category")->as_string()) << i;
  }
}

}  // namespace
}  // namespace olvex::discover::helpers::rss
