// The asset index entry of a version and the asset index file.

#include <gtest/gtest.h>

#include "instance/version/asset_index.hpp"
#include "instance/version/client_info.hpp"
#include "support/test_data.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;
using testing::RereadCase;

// Reads JSON for the asset index file and for a version's index entry, writes it back and compares
// the result with a table. Each row goes through reread, which gives the text written back or a
// message that starts with "error: ", and then through matches; a row for an error may hold only
// part of the message. The last test does the same round trip on a real index, comparing records
// and JSON values instead of text.
TEST(AssetIndexRecordsTest, IndexFileReadBackAsWritten) {
  // Missing members get an empty hash or size 0, and unknown members beside "objects" are dropped.
  // An entry may also be an array in the order hash, size, but not a longer one. A repeated object
  // name keeps the last entry, while a repeated "objects" member is an error. Sizes may be
  // negative but must be integers within 64 signed bits, so 1e3 fails too.
  const std::vector<RereadCase> cases = {
      {R"({})", R"({"objects":{}})"},
      {R"({"map_to_resources":true,"virtual":false,"objects":{}})", R"({"objects":{}})"},
      {R"({"objects":{"a":{"hash":"h"},"b":{"size":4}}})", R"({"objects":{"a":{"hash":"h","size":0},"b":{"hash":"","size":4}}})"},
      {R"({"objects":{"a":{"size":-1,"hash":"h"}}})", R"({"objects":{"a":{"hash":"h","size":-1}}})"},
      {R"({"objects":{"a":["h",3]}})", R"({"objects":{"a":{"hash":"h","size":3}}})"},
      {R"({"objects":{"a":{"hash":"1"},"a":{"hash":"2"}}})", R"({"objects":{"a":{"hash":"2","size":0}}})"},
      {R"({"objects":{"a":{"size":1.5}}})", "error: invalid type: floating point `1.5`, expected i64"},
      {R"({"objects":{"a":{"size":1e3}}})", "error: invalid type: floating point"},
      {R"({"objects":{"a":{"size":9223372036854775808}}})", "error: invalid value"},
      {R"({"objects":{"a":["h",3,4]}})", "error: "},
      {R"({"objects":{"a":{"hash":null}}})", "error: invalid type: null, expected a string"},
      {R"({"objects":[]})", "error: invalid type: sequence, expected a map"},
      {R"({"objects":null})", "error: invalid type: null, expected a map"},
      {R"({"objects":{},"objects":{}})", "error: duplicate field `objects`"},
      {R"({"objects":{}} {})", "error: trailing characters"},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<AssetIndex>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
  AssetIndex index;
  index.objects.insert_or_assign("icons/icon_16x16.png", AssetIndexItem{"bdf48ef6b5d0d23bbb02e17d04865216179f510a", 3665});
  EXPECT_EQ(codec::encode_pretty(index).value(),
            "{\n  \"objects\": {\n    \"icons/icon_16x16.png\": {\n      \"hash\": \"bdf48ef6b5d0d23bbb02e17d04865216179f510a\",\n"
            "      \"size\": 3665\n    }\n  }\n}");
  // An empty map stays on one line even in the pretty layout.
  EXPECT_EQ(codec::encode_pretty(AssetIndex{}).value(), "{\n  \"objects\": {}\n}");
}

TEST(AssetIndexRecordsTest, VersionEntry) {
  // Unlike the index file, this record keeps a member it does not know, and keeps the members in
  // the order of the input. Missing ones are added with defaults. An array fills the fields in the
  // order id, sha1, size, totalSize, url, so a sixth element is an error.
  const std::vector<RereadCase> cases = {
      {R"({"id":"1.12"})", R"({"id":"1.12","sha1":"","size":0,"totalSize":0,"url":""})"},
      {R"(["1.12","abc"])", R"({"id":"1.12","sha1":"abc","size":0,"totalSize":0,"url":""})"},
      {R"({"url":"u","totalSize":-2,"size":1,"sha1":"s","id":"i","extra":[]})", R"({"url":"u","totalSize":-2,"size":1,"sha1":"s","id":"i","extra":[]})"},
      {R"({"url":null})", "error: invalid type: null, expected a string"},
      {R"({"size":"1"})", "error: invalid type: string \"1\", expected i64"},
      {R"(["a","b",1,2,"u",6])", "error: "},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<AssetIndexInfo>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual;
  }
  // An error inside the entry fails the version record around it as well; no default takes its
  // place.
  EXPECT_TRUE(matches(reread<McClientInfo>(R"({"assetIndex":{"id":"x","url":null}})"), "error: invalid type: null, expected a string"));
}

TEST(AssetIndexRecordsTest, RealIndexKeepsEveryObject) {
  const std::string text = test::read_data_file("mojang/asset_index_1.12.json");
  AssetIndex index;
  ASSERT_TRUE(codec::decode_text(text, index));
  // This counts names, not distinct hashes, so names that share an object count separately.
  EXPECT_EQ(index.objects.size(), 1305u);
  const AssetIndexItem* icon = index.objects.find("icons/icon_16x16.png");
  // The lookup gives a null pointer for an absent name, so the test must stop here before it reads
  // the hash.
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->hash.size(), 40u);
  AssetIndex back;
  ASSERT_TRUE(codec::decode_text(codec::encode_pretty(index).value(), back));
  EXPECT_EQ(back, index);
  // Only "objects" is kept, and each object's hash and size.
  auto original = json::parse(text).value();
  // Compares JSON values and not text, so the whitespace of the fixture does not matter.
  auto written = codec::encode_value(index).value();
  const json::Value* objects = original.find("objects");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(*written.find("objects"), *objects);
}

}  // namespace
}  // namespace olvex::instance::version
