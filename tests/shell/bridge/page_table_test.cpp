/*
 * Looks up pages with find, unpacks their bytes with decompress_brotli and asks body_for which
 * form a client gets. The embedded table holds compressed pages, while add_plain fills a table by
 * hand with bodies that stay as given. The unpacked size stored beside the bytes ties the steps
 * together: the decoder takes it as an exact length, and the plain body must have it.
 */
#include "shell/bridge/page_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::shell::bridge {
namespace {

TEST(PageTableTest, EveryWindowPathHasACompressedPageThatLoadsTheBridgeClient) {
  const PageTable table = PageTable::embedded();
  for (const char* path : {"/", "/standalone/game-error", "/standalone/game-log", "/tray-popup"}) {
    const PageAsset* page = table.find(path);
    ASSERT_NE(page, nullptr) << path;
    EXPECT_EQ(page->mime, "text/html; charset=utf-8");
    EXPECT_EQ(page->encoding, AssetEncoding::Brotli);
    EXPECT_LT(page->bytes.size(), page->original_size) << path;
    auto html = decompress_brotli(page->bytes, page->original_size);
    ASSERT_TRUE(html) << html.error();
    EXPECT_TRUE(html->starts_with("<!doctype html>")) << path;
    EXPECT_NE(html->find("<script src=\"/olvex-bridge.js\"></script>"), std::string::npos) << path;
  }
  const PageAsset* client = table.find("/olvex-bridge.js");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->mime, "text/javascript; charset=utf-8");
  // A page answers to its window path alone; the file-like names are not second names for "/".
  EXPECT_EQ(table.find("/index"), nullptr);
  EXPECT_EQ(table.find("/index.html"), nullptr);
}

TEST(PageTableTest, BodiesAreSentCompressedOnlyToClientsThatTakeIt) {
  const PageTable table = PageTable::embedded();
  const PageAsset* page = table.find("/");
  ASSERT_NE(page, nullptr);
  auto packed = PageTable::body_for(*page, true);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(packed->brotli);
  // The packed body is the stored stream byte for byte, with no second compression.
  EXPECT_EQ(packed->bytes, std::string(page->bytes));
  auto plain = PageTable::body_for(*page, false);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->brotli);
  EXPECT_EQ(plain->bytes.size(), page->original_size);

  PageTable own;
  own.add_plain("/test", "text/html; charset=utf-8", "<p>hi</p>");
  // Adding under a path already present replaces the entry: the size stays 1 and the later body is
  // served.
  own.add_plain("/test", "text/html; charset=utf-8", "<p>again</p>");
  EXPECT_EQ(own.size(), 1u);
  // Passing true permits brotli but does not force it, so a page added plain goes out unpacked
  // with its flag false.
  auto identity = PageTable::body_for(*own.find("/test"), true);
  ASSERT_TRUE(identity);
  EXPECT_FALSE(identity->brotli);
  EXPECT_EQ(identity->bytes, "<p>again</p>");
}

TEST(PageTableTest, DamagedOrMismeasuredStreamsAreRefused) {
  const PageTable table = PageTable::embedded();
  const PageAsset* page = table.find("/");
  ASSERT_NE(page, nullptr);
  std::string damaged(page->bytes);
  // An XOR with a non-zero value is certain to change the byte, and the length stays the same, so
  // only the content is wrong.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  EXPECT_FALSE(decompress_brotli(damaged, page->original_size));
  EXPECT_FALSE(decompress_brotli(page->bytes.substr(0, page->bytes.size() / 2), page->original_size));
  // The stream is whole here. One byte too many or too few in the stated size is enough for
  // refusal, so the size is no mere upper limit.
  EXPECT_FALSE(decompress_brotli(page->bytes, page->original_size + 1));
  EXPECT_FALSE(decompress_brotli(page->bytes, page->original_size - 1));
}

}  // namespace
}  // namespace olvex::shell::bridge
