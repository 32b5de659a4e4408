// The version JSON record: defaults, optional members, patches, failures and the two layouts.

#include <gtest/gtest.h>

#include "instance/version/client_info.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;
using testing::RereadCase;

// Reads version JSON into the client record, writes it back and checks the text, the errors and
// the equality of records. Most expected texts grow from this constant, the compact form of a
// record with nothing set, and two helpers add members to it at the places where the writer puts
// them. The table test runs its rows through reread and matches, where an error row may hold only
// part of the message. The other tests call the reader and both writers directly, for nested
// patches, the depth limit and a record with many fields set.
constexpr std::string_view kEmptyCompact =
    R"({"id":"","assetIndex":{"id":"","sha1":"","size":0,"totalSize":0,"url":""},"assets":"","downloads":{},)"
    R"("libraries":[],"logging":{"client":{"argument":"","file":{"id":"","url":"","sha1":"","size":0},"type":""}},)"
    R"("type":"","time":"","releaseTime":"","minimumLauncherVersion":0})";

// kEmptyCompact with members spliced in after "id" (head), after "logging" (middle) and at
// the end (tail).
std::string with_empty(std::string_view head, std::string_view tail = "", std::string_view middle = "") {
  std::string text(kEmptyCompact);
  // The search text includes "time" because "type":"" also occurs inside the logging member, and a
  // shorter text would find that one first.
  text.insert(text.find(",\"type\":\"\",\"time\""), middle);
  // Each part brings its own leading comma: a head of ,"version":"1" gives
  // {"id":"","version":"1","assetIndex":...
  text.insert(text.find(",\"assetIndex\""), head);
  // One before the end is the place just inside the closing brace.
  text.insert(text.size() - 1, tail);
  return text;
}

// A file's own members (none of the always-written ones) and then the always-written members
// it lacked, as a write-back puts them.
std::string after_file_members(std::string_view members) {
  // Drops the opening brace of the constant and puts the file's members in front: "priority":-1
  // gives {"priority":-1,"id":"",... The members must not be empty, or a stray comma is left, and
  // must not include one that the constant has, or it appears twice.
  return "{" + std::string(members) + "," + std::string(kEmptyCompact.substr(1));
}

TEST(ClientInfoTest, EmptyObjectWritesTheAlwaysPresentKeys) {
  EXPECT_EQ(reread<McClientInfo>("{}"), kEmptyCompact);
  // A record built in code writes the same keys as one read from {}. Nested levels are indented by
  // two spaces, and empty maps and lists stay on one line.
  EXPECT_EQ(write_client_info_pretty(McClientInfo{}),
            "{\n"
            "  \"id\": \"\",\n"
            "  \"assetIndex\": {\n"
            "    \"id\": \"\",\n"
            "    \"sha1\": \"\",\n"
            "    \"size\": 0,\n"
            "    \"totalSize\": 0,\n"
            "    \"url\": \"\"\n"
            "  },\n"
            "  \"assets\": \"\",\n"
            "  \"downloads\": {},\n"
            "  \"libraries\": [],\n"
            "  \"logging\": {\n"
            "    \"client\": {\n"
            "      \"argument\": \"\",\n"
            "      \"file\": {\n"
            "        \"id\": \"\",\n"
            "        \"url\": \"\",\n"
            "        \"sha1\": \"\",\n"
            "        \"size\": 0\n"
            "      },\n"
            "      \"type\": \"\"\n"
            "    }\n"
            "  },\n"
            "  \"type\": \"\",\n"
            "  \"time\": \"\",\n"
            "  \"releaseTime\": \"\",\n"
            "  \"minimumLauncherVersion\": 0\n"
            "}");
}

TEST(ClientInfoTest, MembersReadBackAsWritten) {
  // Null is accepted for optional members, which are then not written, and refused for the others.
  // Names are case-sensitive, so "MainClass" is an unknown member and is kept. majorVersion is a
  // 32-bit integer, so 2147483648 is one too many, while priority has 64 bits. An empty patches
  // list is not written. Where a row uses replace(7, 0, ...), position 7 lies between the quotes
  // of the empty id: {"id":"" becomes {"id":"a".
  const std::vector<RereadCase> cases = {
      // Keys the record does not know stay, where the file had them.
      {R"({"mainJar":{"x":1},"+jvmArgs":["-X"],"formatVersion":1,"MainClass":"a"})",
       after_file_members(R"("mainJar":{"x":1},"+jvmArgs":["-X"],"formatVersion":1,"MainClass":"a")")},
      {R"({"javaVersion":null})", std::string(kEmptyCompact)},
      {R"({"javaVersion":{}})", after_file_members(R"("javaVersion":{"component":"","majorVersion":0})")},
      {R"({"javaVersion":{"majorVersion":2147483648}})", "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"javaVersion":["jre-legacy",8]})", after_file_members(R"("javaVersion":{"component":"jre-legacy","majorVersion":8})")},
      {R"({"componentProfile":{}})",
       after_file_members(R"("componentProfile":{"platform":"","compatibleJavaMajors":[],"compatibleJavaName":null,"mavenFiles":[]})")},
      {R"({"componentProfile":{"compatibleJavaMajors":[-1,21],"compatibleJavaName":"java-runtime-delta"}})",
       after_file_members(R"("componentProfile":{"compatibleJavaMajors":[-1,21],"compatibleJavaName":"java-runtime-delta","platform":"","mavenFiles":[]})")},
      {R"({"componentProfile":{"platform":null}})", "error: invalid type: null, expected a string"},
      {R"({"componentProfile":{"compatibleJavaMajors":["8"]}})", "error: invalid type: string \"8\", expected i32"},
      {R"({"priority":-1})", after_file_members(R"("priority":-1)")},
      {R"({"priority":30000,"version":"47.3.0"})", after_file_members(R"("priority":30000,"version":"47.3.0")")},
      {R"({"priority":1.5})", "error: invalid type: floating point `1.5`, expected i64"},
      {R"({"priority":9223372036854775808})", "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"minimumLauncherVersion":null})", "error: invalid type: null, expected i64"},
      {R"({"mainClass":null,"jar":null,"clientVersion":null,"inheritsFrom":null,"arguments":null})", std::string(kEmptyCompact)},
      {R"({"id":null})", "error: invalid type: null, expected a string"},
      {R"({"patches":null})", "error: invalid type: null, expected a sequence"},
      {R"({"assetIndex":null})", "error: invalid type: null, expected struct AssetIndexInfo"},
      {R"({"patches":[]})", std::string(kEmptyCompact)},
      {R"({"mainClass":null,"mainClass":"a"})", "error: duplicate field `mainClass`"},
      {R"({"id":"a","id":"a"})", "error: duplicate field `id`"},
      {R"(["1.20.1"])", with_empty("").replace(7, 0, "1.20.1")},
      {R"({"id":"x"} x)", "error: trailing characters at line 1 column 12"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
      {R"({"id":"a",})", "error: trailing comma"},
      {R"({"id":"a"/*c*/})", "error: "},
      {"[\"a\"" + std::string(20, ',') + "\"\",0]", "error: "},
      {"{\"id\":\"\xFF\"}", "error: invalid unicode code point"},
      {"\n{\"id\":\"a\"}\n\t ", with_empty("").replace(7, 0, "a")},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<McClientInfo>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual << "\n  want: " << c.expected;
  }
}

TEST(ClientInfoTest, PatchesNestAtEveryLevel) {
  // Three levels: the pack holds "game" and "forge", and "game" holds "inner". The two literals
  // join into one JSON text.
  const std::string input =
      R"({"id":"pack","patches":[{"id":"game","priority":0,"patches":[{"id":"inner","version":"1"}]},)"
      R"({"id":"forge","version":"47.3.0","priority":30000,"inheritsFrom":"1.20.1"}]})";
  auto info = read_client_info(input);
  ASSERT_TRUE(info) << info.error().to_string();
  ASSERT_EQ(info->patches.size(), 2u);
  ASSERT_EQ(info->patches[0].patches.size(), 1u);
  EXPECT_EQ(info->patches[0].patches[0].version, "1");
  EXPECT_EQ(info->patches[0].priority, 0);
  EXPECT_EQ(info->patches[1].inherits_from, "1.20.1");
  // The pretty text is read again and compared as a record, so a field lost at any of the levels
  // shows up.
  auto back = read_client_info(write_client_info_pretty(*info));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *info);
  // A patch without patches of its own writes none.
  EXPECT_EQ(write_client_info_compact(info->patches[1]).find("patches"), std::string::npos);
}

TEST(ClientInfoTest, NestingDeeperThanTheLimitFails) {
  std::string deep;
  // Each step opens an object and an array, so 64 steps and the innermost object make 129 levels,
  // which is over the limit.
  for (int i = 0; i < 64; ++i) deep += R"({"patches":[)";
  deep += "{}";
  for (int i = 0; i < 64; ++i) deep += "]}";
  auto read = read_client_info(deep);
  ASSERT_FALSE(read);
  // The prefix is added to both sides, as matches is given errors in that form.
  EXPECT_TRUE(matches("error: " + read.error().to_string(), "error: recursion limit exceeded"));

  std::string shallow;
  // 60 steps make 121 levels and are accepted, so the limit lies between 121 and 128. A change to
  // the limit has to respect both tests.
  for (int i = 0; i < 60; ++i) shallow += R"({"patches":[)";
  shallow += "{}";
  for (int i = 0; i < 60; ++i) shallow += "]}";
  EXPECT_TRUE(read_client_info(shallow));
}

// Every field survives either writer, an absent compatibleJavaName included.
TEST(ClientInfoTest, BothWritersReadBackEqual) {
  McClientInfo info;
  // Holds letters outside ASCII, quotes, a control character and a tab, so that both writers have
  // to escape correctly for the id to survive.
  info.id = "Ünïcode \"quoted\" \x01\t";
  info.version = "1";
  info.priority = -5;
  info.inherits_from = "1.20.1";
  info.arguments = LaunchArgumentTemplate{{ArgumentsItemDefault::plain("--a")}, {}};
  info.minecraft_arguments = "--username ${auth_player_name}";
  info.asset_index = {"5", "sha", 1, 2, "url"};
  info.downloads.insert_or_assign("client", DownloadsValue{"s", 7, "u"});
  // The size of -1 and the absent optional parts must come back as they are, not as 0 or as empty
  // values. The empty extract record is present, and has to stay distinct from an absent one.
  info.libraries.push_back(LibrariesValue{"a:b:1", LibrariesDownloads{DownloadsArtifact{"p", "u", "s", -1}, std::nullopt},
                                          std::nullopt, LibrariesExtract{}, {}});
  info.java_version = JavaVersion{"java-runtime-gamma", 17};
  info.type = "release";
  info.minimum_launcher_version = 21;
  // A patch with nothing set is still a patch: the list must come back with one element.
  info.patches.push_back(McClientInfo{});
  info.main_class = "net.minecraft.client.main.Main";
  info.jar = "1.20.1";
  info.client_version = "1.20.1";
  info.component_profile = ComponentLaunchProfile{"windows", {17}, std::nullopt, {DownloadsArtifact{}}};
  // Both layouts must give back the same record, so the choice of writer affects only the
  // whitespace and not the data.
  for (const std::string& text : {write_client_info_pretty(info), write_client_info_compact(info)}) {
    auto back = read_client_info(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, info) << text;
  }
  EXPECT_NE(write_client_info_compact(info).find(R"("id":"Ünïcode \"quoted\" \u0001\t")"), std::string::npos);
}

}  // namespace
}  // namespace olvex::instance::version
