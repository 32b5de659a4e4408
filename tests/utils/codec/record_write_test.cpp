// Writing records in the three forms, and key-path access.

#include <gtest/gtest.h>

#include <string>

#include "test_records.hpp"
#include "utils/codec/api.hpp"

namespace olvex::codec::testing {
namespace {

TEST(RecordWriteTest, EveryMemberInDeclarationOrder) {
  Settings s;
  s.proxy.selected_type = ProxyType::Socks;
  s.appearance.font.font_family = "a\"b\\c\n\t\x01/\xC3\xA9";
  EXPECT_EQ(*encode_compact(s),
            R"({"appearance":{"font":{"fontFamily":"a\"b\\c\n\t\u0001/)"
            "\xC3\xA9"
            R"(","fontSize":100},"isChinaMainlandIp":false,"exeSha256":""},)"
            R"("proxy":{"enabled":false,"selectedType":"socks","host":"","port":0},)"
            R"("launcherVisibility":"always","pinned":null,"accordionStates":[true,true],)"
            R"("gameTypes":["release"],"width":1280})");
  s.game_types.clear();
  s.pinned = "";
  EXPECT_EQ(*encode_pretty(s),
            "{\n"
            "  \"appearance\": {\n"
            "    \"font\": {\n"
            "      \"fontFamily\": \"a\\\"b\\\\c\\n\\t\\u0001/\xC3\xA9\",\n"
            "      \"fontSize\": 100\n"
            "    },\n"
            "    \"isChinaMainlandIp\": false,\n"
            "    \"exeSha256\": \"\"\n"
            "  },\n"
            "  \"proxy\": {\n"
            "    \"enabled\": false,\n"
            "    \"selectedType\": \"socks\",\n"
            "    \"host\": \"\",\n"
            "    \"port\": 0\n"
            "  },\n"
            "  \"launcherVisibility\": \"always\",\n"
            "  \"pinned\": \"\",\n"
            "  \"accordionStates\": [\n"
            "    true,\n"
            "    true\n"
            "  ],\n"
            "  \"gameTypes\": [],\n"
            "  \"width\": 1280\n"
            "}");
  EXPECT_EQ(*encode_compact(Nothing{}), "{}");
  EXPECT_EQ(*encode_pretty(Nothing{}), "{}");
}

TEST(RecordWriteTest, EveryFormReadsBackToAnEqualRecord) {
  Kitchen k;
  k.huge = -(static_cast<__int128>(1) << 100);
  k.huge_unsigned = static_cast<unsigned __int128>(1) << 127;
  k.note = "n";
  k.sizes = {0, 18446744073709551615ull};
  k.fonts.insert_or_assign("z", Font{"Z", 1});
  k.fonts.insert_or_assign("a", Font{});
  k.counts = {{"b", 2}, {"a", 1}};
  k.raw = *json::parse(R"({"x":[1,-2,3.5,null,{"y":"z"}]})");
  k.where = "/home/u/.minecraft";
  k.ratio = 1e-7;
  for (const auto& text : {*encode_compact(k), *encode_pretty(k)}) {
    Kitchen back;
    ASSERT_TRUE(decode_text(text, back)) << text;
    EXPECT_EQ(back, k) << text;
  }
  EXPECT_EQ(*encode_compact(k.fonts), R"({"z":{"fontFamily":"Z","fontSize":1},"a":{"fontFamily":"%built-in","fontSize":100}})");
  // A parsed value holds 64-bit integers only, so the value form is checked within them.
  k.huge = INT64_MIN;
  k.huge_unsigned = UINT64_MAX;
  auto value = encode_value(k);
  ASSERT_TRUE(value);
  Kitchen from_value;
  ASSERT_TRUE(decode_value(*value, from_value));
  EXPECT_EQ(from_value, k);
  EXPECT_EQ(json::to_compact_string(*value).substr(0, 40), R"({"signedNumber":-5,"ratio":1e-7,"huge":-)");
}

TEST(RecordWriteTest, PathsThatAreNotUnicodeCannotBeWritten) {
  GameDirectory d{"x", std::filesystem::path("/tmp/\xff")};
  for (const auto& result : {encode_compact(d), encode_pretty(d)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "path contains invalid UTF-8 characters");
  }
  EXPECT_FALSE(encode_value(d));
}

TEST(KeyPathTest, ReadsAnswerCompactText) {
  Settings s;
  s.appearance.exe_sha256 = "ab";
  const std::pair<const char*, const char*> cases[] = {
      {"width", "1280"},
      {"appearance.font.font_size", "100"},
      {"appearance.font", R"({"fontFamily":"%built-in","fontSize":100})"},
      {"appearance.font.", R"({"fontFamily":"%built-in","fontSize":100})"},
      {"appearance.is_china_mainland_ip", "false"},
      {"appearance.exe_sha256", "\"ab\""},
      {"proxy.selected_type", "\"http\""},
      {"pinned", "null"},
      {"accordion_states", "[true,true]"},
      {"game_types", "[\"release\"]"},
  };
  for (const auto& [path, text] : cases) {
    auto got = get_path(s, path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, text) << path;
  }
  EXPECT_EQ(*get_path(s, ""), *encode_compact(s));
  for (const char* missing : {"Width", "appearance.isChinaMainlandIp", "appearance.font.font_size.x", ".width",
                              "appearance..font", ".", "game_types.0", "appearance.exe_sha_256", "nope"}) {
    auto got = get_path(s, missing);
    ASSERT_FALSE(got) << missing;
    EXPECT_EQ(got.error(), KeyPathError::NotFound) << missing;
  }
}

TEST(KeyPathTest, UpdatesStoreOnlyWhatReadsInFull) {
  Settings s;
  ASSERT_TRUE(set_path(s, "appearance.is_china_mainland_ip", "\n true "));
  EXPECT_TRUE(s.appearance.is_china_mainland_ip);
  ASSERT_TRUE(set_path(s, "width", "4294967295"));
  EXPECT_EQ(s.width, 4294967295u);
  for (const char* bad : {"4294967296", "-1", "1.5", "1e3", "\"5\"", "", "5,", "null"}) {
    auto set = set_path(s, "width", bad);
    ASSERT_FALSE(set) << bad;
    EXPECT_EQ(set.error(), KeyPathError::InvalidType) << bad;
    EXPECT_EQ(s.width, 4294967295u) << bad;
  }
  ASSERT_TRUE(set_path(s, "proxy.selected_type", "\"SOCKS\""));
  EXPECT_EQ(s.proxy.selected_type, ProxyType::Http);
  EXPECT_EQ(set_path(s, "launcher_visibility", "\"hidden\"").error(), KeyPathError::InvalidType);
  ASSERT_TRUE(set_path(s, "launcher_visibility", "\"startHidden\""));
  EXPECT_EQ(s.launcher_visibility, LauncherVisibility::StartHidden);
  ASSERT_TRUE(set_path(s, "pinned", "\"g\""));
  EXPECT_EQ(s.pinned, std::optional<std::string>("g"));
  ASSERT_TRUE(set_path(s, "pinned", "null"));
  EXPECT_FALSE(s.pinned);
  EXPECT_EQ(set_path(s, "accordion_states", "[true]").error(), KeyPathError::InvalidType);
  ASSERT_TRUE(set_path(s, "accordion_states", "[false,true]"));
  EXPECT_EQ(*get_path(s, "accordion_states"), "[false,true]");
  // A record target is replaced whole: members the text leaves out take their defaults.
  s.appearance.font.font_family = "old";
  ASSERT_TRUE(set_path(s, "appearance.font", R"({"fontSize": 7})"));
  EXPECT_EQ(s.appearance.font, (Font{"%built-in", 7}));
  ASSERT_TRUE(set_path(s, "appearance.", R"({})"));
  EXPECT_EQ(s.appearance, Appearance{});
  // The path is matched before the value is looked at.
  EXPECT_EQ(set_path(s, "width.x", "not json").error(), KeyPathError::NotFound);
  EXPECT_EQ(set_path(s, "Width", "5").error(), KeyPathError::NotFound);
  EXPECT_EQ(set_path(s, "", "42").error(), KeyPathError::InvalidType);
  ASSERT_TRUE(set_path(s, "", "{}"));
  EXPECT_EQ(s, Settings{});
  EXPECT_EQ(key_path_error_code(KeyPathError::NotFound), "NOT_FOUND");
  EXPECT_EQ(key_path_error_code(KeyPathError::InvalidType), "INVALID_TYPE");
}

}  // namespace
}  // namespace olvex::codec::testing
