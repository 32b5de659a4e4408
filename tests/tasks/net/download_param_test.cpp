#include "tasks/net/download_param.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/codec/api.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/json/writer.hpp"

namespace olvex::tasks::net {
namespace {

using utils::url::Url;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

// Reads from text and, separately, from the parsed value, so both readers are held to the
// same rules.
struct Read {
  std::optional<DownloadParam> param;
  std::string error;  // the message, without a position
};

Read read_text(const std::string& text) {
  DownloadParam param;
  auto read = codec::decode_text(text, param);
  if (!read) return {std::nullopt, read.error().message};
  return {param, {}};
}

Read read_value(const std::string& text) {
  json::Value value;
  json::TextReader reader(text);
  if (!reader.parse_value(value)) return {std::nullopt, "(not JSON)"};
  DownloadParam param;
  auto read = codec::decode_value(value, param);
  if (!read) return {std::nullopt, read.error().message};
  return {param, {}};
}

std::string compact(const DownloadParam& param) { return codec::encode_compact(param).value(); }

constexpr const char* kMinimal = R"({"src":"https://example.com/a.jar","dest":"libs/a.jar"})";

TEST(DownloadParam, MinimalObjectTakesEveryDefaultAndWritesEveryKey) {
  const Read read = read_text(kMinimal);
  ASSERT_TRUE(read.param) << read.error;
  const DownloadParam& p = *read.param;
  EXPECT_EQ(p.src.text(), "https://example.com/a.jar");
  EXPECT_EQ(p.dest, std::filesystem::path("libs/a.jar"));
  EXPECT_FALSE(p.filename);
  EXPECT_FALSE(p.sha1);
  EXPECT_FALSE(p.custom_headers);
  EXPECT_TRUE(p.transfer_options.fallback_sources.empty());
  EXPECT_EQ(p.transfer_options.retry_policy, DownloadRetryPolicy::standard());
  EXPECT_EQ(compact(p),
            R"({"src":"https://example.com/a.jar","dest":"libs/a.jar","filename":null,"sha1":null,)"
            R"("customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}})");
}

TEST(DownloadParam, AcceptedFormsReadAndWriteBackAsExpected) {
  struct Case {
    const char* name;
    std::string input;
    std::string written;
  };
  const std::string head = R"({"src":"https://example.com/a.jar","dest":"a.jar",)";
  const std::string nulls = R"("filename":null,"sha1":null,"customHeaders":null,)";
  const std::string standard = R"("transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}})";
  const Case cases[] = {
      {"empty options are the default", head + R"("transferOptions":{}})", head + nulls + standard},
      {"resumable with zero attempts", head + R"("transferOptions":{"retryPolicy":{"strategy":"resumable","maxAttempts":0}}})",
       head + nulls + R"("transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"resumable","maxAttempts":0}}})"},
      {"standard drops a count", head + R"("transferOptions":{"retryPolicy":{"strategy":"standard","maxAttempts":5}}})",
       head + nulls + standard},
      {"tag after the count, unknown keys skipped",
       head + R"("transferOptions":{"retryPolicy":{"maxAttempts":7,"x":[1],"strategy":"resumable"},"y":1}})",
       head + nulls + R"("transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"resumable","maxAttempts":7}}})"},
      {"tag as variant index", head + R"("transferOptions":{"retryPolicy":{"strategy":1,"maxAttempts":3}}})",
       head + nulls + R"("transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"resumable","maxAttempts":3}}})"},
      {"largest count", head + R"("transferOptions":{"retryPolicy":{"strategy":"resumable","maxAttempts":18446744073709551615}}})",
       head + nulls +
           R"("transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"resumable","maxAttempts":18446744073709551615}}})"},
      {"empty texts and an empty header map are kept", head + R"("filename":"","sha1":"","customHeaders":{}})",
       head + R"("filename":"","sha1":"","customHeaders":{},)" + standard},
      {"explicit nulls and a key of another name", head + R"("filename":null,"sha1":null,"customHeaders":null,"other":{"a":1}})",
       head + nulls + standard},
      {"headers keep their order", head + R"("customHeaders":{"X-B":"2","X-A":"1"}})",
       head + R"("filename":null,"sha1":null,"customHeaders":{"X-B":"2","X-A":"1"},)" + standard},
      {"URLs are normalised", R"({"src":"HTTPS://Example.COM:443/x/../a.jar","dest":"a.jar","transferOptions":{"fallbackSources":["http://M.example:80/a.jar"]}})",
       head + nulls + R"("transferOptions":{"fallbackSources":["http://m.example/a.jar"],"retryPolicy":{"strategy":"standard"}}})"},
      {"array of the four required elements", R"(["https://example.com/a.jar","a.jar",null,"abc"])",
       head + R"("filename":null,"sha1":"abc","customHeaders":null,)" + standard},
      {"array forms all the way down",
       R"(["https://example.com/a.jar","a.jar","n",null,{"K":"v"},[["https://m.example/a"],["resumable",4]]])",
       head + R"("filename":"n","sha1":null,"customHeaders":{"K":"v"},)" +
           R"("transferOptions":{"fallbackSources":["https://m.example/a"],"retryPolicy":{"strategy":"resumable","maxAttempts":4}}})"},
      {"options as an empty array", head + R"("transferOptions":[]})", head + nulls + standard},
      {"standard in array form", head + R"("transferOptions":{"retryPolicy":["standard"]}})", head + nulls + standard},
  };
  for (const Case& c : cases) {
    for (const auto& reader : {&read_text, &read_value}) {
      const Read read = reader(c.input);
      ASSERT_TRUE(read.param) << c.name << ": " << read.error;
      EXPECT_EQ(compact(*read.param), c.written) << c.name;
      // What was written reads back as the same record.
      const Read again = read_text(c.written);
      ASSERT_TRUE(again.param) << c.name << ": " << again.error;
      EXPECT_EQ(*again.param, *read.param) << c.name;
    }
  }
}

TEST(DownloadParam, RefusedFormsFailWithTheReadersText) {
  struct Case {
    std::string input;
    std::string error;
  };
  const std::string head = R"({"src":"https://example.com/a.jar","dest":"a.jar",)";
  const std::string policy = head + R"("transferOptions":{"retryPolicy":)";
  const Case cases[] = {
      {R"({"dest":"a.jar"})", "missing field `src`"},
      {R"({"src":"https://example.com/a.jar"})", "missing field `dest`"},
      {R"({"src":"/relative/a.jar","dest":"a"})",
       R"(invalid value: string "/relative/a.jar", expected relative URL without a base)"},
      {R"({"src":"","dest":"a"})", R"(invalid value: string "", expected relative URL without a base)"},
      {R"({"src":"https://exa mple.com/","dest":"a"})",
       R"(invalid value: string "https://exa mple.com/", expected invalid domain character)"},
      {R"({"src":5,"dest":"a"})", "invalid type: integer `5`, expected a string representing an URL"},
      {R"({"src":"https://example.com/a.jar","dest":7})", "invalid type: integer `7`, expected path string"},
      {head + R"("filename":3})", "invalid type: integer `3`, expected a string"},
      {head + R"("customHeaders":{"X-A":1}})", "invalid type: integer `1`, expected a string"},
      {head + R"("customHeaders":"X-A: 1"})", R"(invalid type: string "X-A: 1", expected a map)"},
      {head + R"("transferOptions":null})", "invalid type: null, expected struct DownloadTransferOptions"},
      {head + R"("transferOptions":{"fallbackSources":["https://ok.example/a","nope"]}})",
       R"(invalid value: string "nope", expected relative URL without a base)"},
      {head + R"("transferOptions":{"fallbackSources":"https://ok.example/a"}})",
       R"(invalid type: string "https://ok.example/a", expected a sequence)"},
      {policy + R"({"strategy":"resumable"}}})", "missing field `maxAttempts`"},
      {policy + R"({"strategy":"resumable","maxAttempts":-1}}})", "invalid value: integer `-1`, expected u64"},
      {policy + R"({"strategy":"resumable","maxAttempts":1.5}}})", "invalid type: floating point `1.5`, expected u64"},
      {policy + R"({"maxAttempts":3}}})", "missing field `strategy`"},
      {policy + R"({"strategy":"fast"}}})", "unknown variant `fast`, expected `standard` or `resumable`"},
      {policy + R"({"strategy":"Standard"}}})", "unknown variant `Standard`, expected `standard` or `resumable`"},
      {policy + R"({"strategy":2}}})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {policy + R"({"strategy":true}}})", "invalid type: boolean `true`, expected variant identifier"},
      {policy + R"("standard"}})", R"(invalid type: string "standard", expected internally tagged enum DownloadRetryPolicy)"},
      {policy + R"(null}})", "invalid type: null, expected internally tagged enum DownloadRetryPolicy"},
      {policy + R"(["resumable"]}})", "invalid length 0, expected struct variant DownloadRetryPolicy::Resumable with 1 element"},
      {policy + R"([]}})", "missing field `strategy`"},
      {R"(["https://example.com/a.jar","a.jar",null])", "invalid length 3, expected struct DownloadParam with 6 elements"},
      {R"(["https://example.com/a.jar"])", "invalid length 1, expected struct DownloadParam with 6 elements"},
      {R"("https://example.com/a.jar")", R"(invalid type: string "https://example.com/a.jar", expected struct DownloadParam)"},
  };
  for (const Case& c : cases) {
    for (const auto& reader : {&read_text, &read_value}) {
      const Read read = reader(c.input);
      EXPECT_FALSE(read.param) << c.input;
      EXPECT_EQ(read.error, c.error) << c.input;
    }
  }
}

// Only text can repeat a key; a parsed object keeps one of each.
TEST(DownloadParam, RepeatedKeysFailWhereTheyAreRead) {
  EXPECT_EQ(read_text(R"({"src":"https://example.com/a.jar","dest":"a","src":"https://example.com/b"})").error,
            "duplicate field `src`");
  const std::string policy = R"({"src":"https://example.com/a.jar","dest":"a.jar","transferOptions":{"retryPolicy":)";
  EXPECT_EQ(read_text(policy + R"({"strategy":"standard","strategy":"standard"}}})").error, "duplicate field `strategy`");
  EXPECT_EQ(read_text(policy + R"({"strategy":"resumable","maxAttempts":1,"maxAttempts":2}}})").error,
            "duplicate field `maxAttempts`");
  // Standard ignores everything but its tag.
  EXPECT_TRUE(read_text(policy + R"({"strategy":"standard","maxAttempts":-1,"maxAttempts":"x"}}})").param);
}

TEST(DownloadParam, ArraysLongerThanTheRecordFail) {
  const std::string seven = R"(["https://example.com/a.jar","a.jar",null,null,null,{},1])";
  EXPECT_FALSE(read_text(seven).param);
  EXPECT_FALSE(read_value(seven).param);
  const std::string policy = R"({"src":"https://example.com/a.jar","dest":"a.jar","transferOptions":{"retryPolicy":["resumable",1,2]}})";
  EXPECT_FALSE(read_text(policy).param);
  EXPECT_FALSE(read_value(policy).param);
}

TEST(DownloadParam, TextFailuresCarryTheirPosition) {
  DownloadParam param;
  auto read = codec::decode_text(std::string(R"({"src":"https://a.example/","dest":"a",)") + "\n" + R"("sha1":1})", param);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), "invalid type: integer `1`, expected a string at line 2 column 8");
}

TEST(DownloadParam, BuiltInCodeWritesAndReadsBackEqual) {
  DownloadParam p;
  p.src = url_of("https://user:secret@example.com/a b.jar?x=1#frag");
  p.dest = "/abs/dir/a.jar";
  p.filename = "a \"quoted\" \xc3\xa9.jar";
  p.sha1 = "0123456789abcdef0123456789abcdef01234567";
  p.custom_headers = DownloadHeaders{{"Authorization", "Bearer t"}, {"X-Empty", ""}};
  p.transfer_options.fallback_sources = {url_of("https://m.example/a.jar"), url_of("http://o.example/a.jar")};
  p.transfer_options.retry_policy = DownloadRetryPolicy::resumable(12);

  const std::string text = compact(p);
  const Read back = read_text(text);
  ASSERT_TRUE(back.param) << back.error;
  EXPECT_EQ(*back.param, p);
  EXPECT_EQ(compact(*back.param), text);

  // Through a parsed value too.
  auto value = codec::encode_value(p);
  ASSERT_TRUE(value);
  DownloadParam from_value;
  ASSERT_TRUE(codec::decode_value(*value, from_value));
  EXPECT_EQ(from_value, p);

  // A copy owns its parts.
  DownloadParam copy = p;
  copy.custom_headers->insert_or_assign("X-New", "1");
  copy.transfer_options.fallback_sources.clear();
  EXPECT_EQ(p.custom_headers->size(), 2u);
  EXPECT_EQ(p.transfer_options.fallback_sources.size(), 2u);
}

TEST(DownloadParam, DestinationThatIsNotUnicodeCannotBeWritten) {
  DownloadParam p;
  p.src = url_of("https://example.com/a.jar");
  p.dest = std::string("bad-\xff.jar");
  auto text = codec::encode_compact(p);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
  EXPECT_FALSE(codec::encode_value(p));
}

TEST(DownloadParam, MembersGoIntoAnObjectTheDescriptorOpened) {
  const Read read = read_text(R"({"src":"https://example.com/a.jar","dest":"a.jar","sha1":"ab",)"
                              R"("transferOptions":{"retryPolicy":{"strategy":"resumable","maxAttempts":2}}})");
  ASSERT_TRUE(read.param) << read.error;
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("taskType");
  writer.string("download");
  ASSERT_TRUE(write_download_param_members(writer, *read.param));
  writer.end_object();
  EXPECT_EQ(out, R"({"taskType":"download","src":"https://example.com/a.jar","dest":"a.jar","filename":null,)"
                 R"("sha1":"ab","customHeaders":null,"transferOptions":{"fallbackSources":[],)"
                 R"("retryPolicy":{"strategy":"resumable","maxAttempts":2}}})");

  // The descriptor's own key sits among the members read back and is skipped.
  const Read back = read_text(out);
  ASSERT_TRUE(back.param) << back.error;
  EXPECT_EQ(*back.param, *read.param);
}

}  // namespace
}  // namespace olvex::tasks::net
