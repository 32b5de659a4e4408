// Reading and writing the configuration record: defaults, the shared reading rules, the members
// with rules of their own, and the two text forms.

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launcher_config {
namespace {

// Writes configuration records to JSON and reads JSON back, checking exact texts, accepted
// documents and refusals. The pretty and compact writers share one reader,
// launcher_config_deserialize_str, while codec::decode_value applies the same rules to an already
// parsed value. The document table runs each row through the reader and either hands the new
// record to the row's check or expects a refusal. Smaller tests cover error texts, the default
// language and the settings of an instance. The final test routes the process-wide logger into a
// shared list and counts the dropped feed entries, so the list must be emptied first.
TEST(LauncherConfigFormsTest, DefaultRecordIsWrittenInTheFileLayout) {
  const auto pretty = launcher_config_serialize_pretty(default_launcher_config());
  ASSERT_TRUE(pretty);
  // The comparison is byte for byte. A changed default, member order or indentation therefore
  // needs the data file changed along with it.
  EXPECT_EQ(*pretty, test::read_data_file("launcher_config/default.olvex.conf.json"));
}

TEST(LauncherConfigFormsTest, FileFormAndReplyFormReadBackToTheSameRecord) {
  LauncherConfig config;
  // The largest 64-bit value has no exact double, so a writer or reader that went through floating
  // point would be caught here.
  config.run_count = std::numeric_limits<std::uint64_t>::max();
  // Quotes and a backslash inside a path check that escaping is undone on the way back.
  config.local_game_directories = {{"mine", "/srv/mc \"quoted\"\\dir"}};
  // An empty but present key is a different state from no key at all, and it must survive the
  // round trip.
  config.states.instance_groups.pinned = "";
  config.states.instance_groups.custom.insert_or_assign("g-1", CustomInstanceGroup{"Fav\t\x01", {"a", "b"}});
  config.suppressed_dialogs = {"ünïcødé/slash"};
  // Both layouts go through the same reader and must give an equal record, so whitespace carries
  // no meaning.
  for (const auto& text : {launcher_config_serialize_pretty(config), launcher_config_serialize_compact(config)}) {
    ASSERT_TRUE(text);
    const auto back = launcher_config_deserialize_str(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, config);
  }
  const auto compact = *launcher_config_serialize_compact(config);
  // The tab has a short escape, while the control character 0x01 needs the long one.
  EXPECT_NE(compact.find(R"("name":"Fav\t\u0001")"), std::string::npos);
  // Letters outside ASCII and the slash are written as they are, without escapes.
  EXPECT_NE(compact.find(R"("suppressedDialogs":["ünïcødé/slash"])"), std::string::npos);
  EXPECT_NE(compact.find(R"("pinned":"")"), std::string::npos) << "an empty pinned key is not null";
  // The member order is fixed, with basicInfo first and states last; the positional array form
  // read further down depends on such an order.
  EXPECT_TRUE(compact.starts_with(R"({"basicInfo":{)"));
  EXPECT_TRUE(compact.ends_with(R"("custom":{"g-1":{"name":"Fav\t\u0001","members":["a","b"]}}}}})"));
}

TEST(LauncherConfigFormsTest, DefaultGameSettingsReplyForm) {
  // Pins the key names as well as the values. They are not always the plain camelCase of the
  // member: the key "auto" belongs to the member auto_select, as auto is a reserved word in C++.
  EXPECT_EQ(*codec::encode_compact(GameConfig{}),
            R"({"gameJava":{"auto":true,"execPath":""},"gameWindow":{"resolution":{"width":1280,"height":720,)"
            R"("fullscreen":false},"customTitle":"","customInfo":""},"performance":{"autoMemAllocation":true,)"
            R"("maxMemAllocation":1024,"processPriority":"normal"},"gameServer":{"autoJoin":false,"serverUrl":""},)"
            R"("versionIsolation":true,"launcherVisibility":"always","displayGameLog":false,)"
            R"("advancedOptions":{"enabled":false},"advanced":{"customCommands":{"minecraftArgument":"",)"
            R"("precallCommand":"","wrapperLauncher":"","postExitCommand":""},"jvm":{"args":"",)"
            R"("javaPermanentGenerationSpace":0,"environmentVariable":""},"workaround":{"noJvmArgs":false,)"
            R"("gameFileValidatePolicy":"full","dontCheckJvmValidity":false,"dontPatchNatives":false,)"
            R"("useNativeGlfw":false,"useNativeOpenal":false}}})");
}

TEST(LauncherConfigFormsTest, PathThatIsNotUtf8CannotBeWritten) {
  LauncherConfig config;
  config.download.cache.directory = std::string("/cache/\xed\xa0\x80");  // an unpaired surrogate
  // One bad path fails the whole write in either layout; the byte sequence is neither replaced nor
  // skipped.
  for (const auto& text : {launcher_config_serialize_pretty(config), launcher_config_serialize_compact(config)}) {
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
  }
}

struct ReadCase {
  const char* name;
  const char* text;
  std::function<void(const LauncherConfig&)> check;  // null: the read must fail
};

// Prints just the name, as the check is a std::function and has no useful text of its own.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class LauncherConfigReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LauncherConfigReadTest, ReadsOrRefusesTheWholeDocument) {
  const ReadCase& c = GetParam();
  const auto read = launcher_config_deserialize_str(c.text);
  // A std::function made from nullptr is empty and tests false, which is how a row asks for a
  // refusal.
  if (!c.check) {
    // The streamed part is evaluated only when the expectation fails. That is the case where a
    // record was read, so the dereference is valid there.
    EXPECT_FALSE(read) << "read as: " << *launcher_config_serialize_compact(*read);
    return;
  }
  // Has to end the test on failure, because the check receives the dereferenced result.
  ASSERT_TRUE(read) << read.error().to_string();
  c.check(*read);
}

// Lives at namespace scope so that the lambdas in the table can use it without a capture.
const LauncherConfig kDefaults = default_launcher_config();

// Objects can also be given as arrays in member order: missing elements keep their defaults, one
// too many is refused. Unknown keys are skipped, yet their values must still be valid JSON, and a
// game directory refuses them outright. A repeated key is an error except in the custom group map,
// where the later entry wins. Number kinds are strict, so 8.0 is no integer, but range is checked
// against the member's type only: port 70000 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Documents, LauncherConfigReadTest,
    ::testing::Values(
        ReadCase{"EmptyObject", "{}", [](const LauncherConfig& c) { EXPECT_EQ(c, kDefaults); }},
        ReadCase{"EmptyArray", " [] \n", [](const LauncherConfig& c) { EXPECT_EQ(c, kDefaults); }},
        ReadCase{"UnknownTopLevelKeySkipped", R"({"futureKey": {"deep": [1, {"x": null}]}, "mocked": true})",
                 [](const LauncherConfig& c) { EXPECT_TRUE(c.mocked); }},
        ReadCase{"UnknownKeyWithMalformedValue", R"({"futureKey": [1,}, "mocked": true})", nullptr},
        ReadCase{"RepeatedKey", R"({"mocked": true, "mocked": false})", nullptr},
        ReadCase{"RepeatedNestedKey", R"({"download": {"proxy": {"host": "a", "host": "b"}}})", nullptr},
        ReadCase{"TrailingText", R"({} x)", nullptr},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", nullptr},
        ReadCase{"RunCountMax", R"({"runCount": 18446744073709551615})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.run_count, std::numeric_limits<std::uint64_t>::max()); }},
        ReadCase{"RunCountNegative", R"({"runCount": -1})", nullptr},
        ReadCase{"RunCountFraction", R"({"runCount": 2.5})", nullptr},
        ReadCase{"RunCountNull", R"({"runCount": null})", nullptr},
        ReadCase{"ConcurrentCountWhole64Point0", R"({"download": {"transmission": {"concurrentCount": 8.0}}})", nullptr},
        ReadCase{"AppearanceNull", R"({"appearance": null})", nullptr},
        ReadCase{"BasicInfoWrongKind", R"({"basicInfo": {"isPortable": "yes"}})", nullptr},
        ReadCase{"PartialThemeKeepsDefaults", R"({"appearance": {"theme": {"primaryColor": "teal"}}})",
                 [](const LauncherConfig& c) {
                   // Starts from the defaults and changes one member, so equality shows that the
                   // members not named in the document kept theirs.
                   Theme expected;
                   expected.primary_color = "teal";
                   EXPECT_EQ(c.appearance.theme, expected);
                   // A sibling record under the same parent must stay at its defaults too.
                   EXPECT_EQ(c.appearance.font, Font{});
                 }},
        ReadCase{"FontPositional", R"({"appearance": {"font": ["Inter"]}})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.appearance.font, (Font{"Inter", 100})); }},
        ReadCase{"FontTooLongArray", R"({"appearance": {"font": ["Inter", 90, 1]}})", nullptr},
        ReadCase{"PortAboveSixteenBits", R"({"download": {"proxy": {"port": 70000}}})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.download.proxy.port, 70000u); }},
        ReadCase{"ProxyTypeLenient", R"({"download": {"proxy": {"selectedType": "SOCKS"}}})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.download.proxy.selected_type, ProxyType::Http); }},
        ReadCase{"ProxyTypeSocks", R"({"download": {"proxy": {"selectedType": {"socks": null}}}})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.download.proxy.selected_type, ProxyType::Socks); }},
        ReadCase{"ProxyTypeNumber", R"({"download": {"proxy": {"selectedType": 1}}})", nullptr},
        ReadCase{"PriorityFallback", R"({"globalGameConfig": {"performance": {"processPriority": "High"}}})",
                 [](const LauncherConfig& c) {
                   // "High" is not the exact name "high", and this member falls back to its
                   // default for an unknown name. The launcher visibility below refuses unknown
                   // names instead.
                   EXPECT_EQ(c.global_game_config.performance.process_priority, ProcessPriority::Normal);
                 }},
        ReadCase{"PriorityObjectForm", R"({"globalGameConfig": {"performance": {"processPriority": {"high": null}}}})",
                 [](const LauncherConfig& c) {
                   // A name may also be given as an object with that single key and null as its
                   // value; any other value there is refused.
                   EXPECT_EQ(c.global_game_config.performance.process_priority, ProcessPriority::High);
                 }},
        ReadCase{"PriorityObjectWithValue", R"({"globalGameConfig": {"performance": {"processPriority": {"high": 1}}}})",
                 nullptr},
        ReadCase{"PolicyFallback", R"({"globalGameConfig": {"advanced": {"workaround": {"gameFileValidatePolicy": "Normal"}}}})",
                 [](const LauncherConfig& c) {
                   // "Normal" is not among the known policies, so the fallback applies here as
                   // well.
                   EXPECT_EQ(c.global_game_config.advanced.workaround.game_file_validate_policy, FileValidatePolicy::Full);
                 }},
        ReadCase{"VisibilityUnknown", R"({"globalGameConfig": {"launcherVisibility": "Always"}})", nullptr},
        ReadCase{"VisibilityKnown", R"({"globalGameConfig": {"launcherVisibility": "runningHidden"}})",
                 [](const LauncherConfig& c) {
                   EXPECT_EQ(c.global_game_config.launcher_visibility, LauncherVisibility::RunningHidden);
                 }},
        ReadCase{"GameConfigNull", R"({"globalGameConfig": null})", nullptr},
        ReadCase{"GameConfigPositional", R"({"globalGameConfig": [{"auto": false}]})",
                 [](const LauncherConfig& c) {
                   GameConfig expected;
                   // The first array element fills the first member, game_java; the array ends
                   // there, so the rest stays at its defaults.
                   expected.game_java.auto_select = false;
                   EXPECT_EQ(c.global_game_config, expected);
                 }},
        ReadCase{"GameConfigTenElements", R"({"globalGameConfig": [{},{},{},{},true,"always",false,{},{},1]})", nullptr},
        ReadCase{"U32Max", R"({"globalGameConfig": {"performance": {"maxMemAllocation": 4294967295}}})",
                 [](const LauncherConfig& c) {
                   // The largest 32-bit value is taken as it is; the next row is one higher and
                   // refused, not wrapped to zero.
                   EXPECT_EQ(c.global_game_config.performance.max_mem_allocation, 4294967295u);
                 }},
        ReadCase{"U32Overflow", R"({"globalGameConfig": {"performance": {"maxMemAllocation": 4294967296}}})", nullptr},
        ReadCase{"SnakeCaseKeyIsUnknown", R"({"globalGameConfig": {"version_isolation": false}})",
                 [](const LauncherConfig& c) { EXPECT_TRUE(c.global_game_config.version_isolation); }},
        ReadCase{"GameDirectoryPositional", R"({"localGameDirectories": [["a", "/x"]]})",
                 [](const LauncherConfig& c) {
                   EXPECT_EQ(c.local_game_directories, (std::vector<GameDirectory>{{"a", "/x"}}));
                 }},
        ReadCase{"GameDirectoryThirdKey", R"({"localGameDirectories": [{"name": "a", "dir": "/x", "title": "t"}]})",
                 nullptr},
        ReadCase{"GameDirectoryWithoutDir", R"({"localGameDirectories": [{"name": "a"}]})", nullptr},
        ReadCase{"GameDirectoryNullDir", R"({"localGameDirectories": [{"name": "a", "dir": null}]})", nullptr},
        ReadCase{"GameDirectoryOneElement", R"({"localGameDirectories": [["a"]]})", nullptr},
        ReadCase{"AccordionOne", R"({"states": {"instanceWorldsPage": {"accordionStates": [true]}}})", nullptr},
        ReadCase{"AccordionThree", R"({"states": {"instanceWorldsPage": {"accordionStates": [true, false, true]}}})",
                 nullptr},
        ReadCase{"AccordionPair", R"({"states": {"instanceWorldsPage": {"accordionStates": [false, true]}}})",
                 [](const LauncherConfig& c) {
                   EXPECT_EQ(c.states.instance_worlds_page.accordion_states, (AccordionStates{false, true}));
                   // Setting one page leaves its neighbour with the defaults.
                   EXPECT_EQ(c.states.instance_mods_page, InstanceModsPage{});
                 }},
        ReadCase{"AccountsPageEmpty", R"({"states": {"accountsPage": {}}})",
                 [](const LauncherConfig& c) { EXPECT_EQ(c.states, States{}); }},
        ReadCase{"PinnedNumber", R"({"states": {"instanceGroups": {"pinned": 5}}})", nullptr},
        ReadCase{"PinnedNull", R"({"states": {"instanceGroups": {"pinned": null}}})",
                 [](const LauncherConfig& c) { EXPECT_FALSE(c.states.instance_groups.pinned); }},
        ReadCase{"CustomGroups",
                 R"({"states": {"instanceGroups": {"custom": {"g": {"iconSrc": "x"}, "h": {"name": "H", "members": ["1"]},)"
                 R"( "g": {"name": "later"}}}}})",
                 [](const LauncherConfig& c) {
                   const auto& custom = c.states.instance_groups.custom;
                   // Three entries are given but "g" occurs twice, which leaves two. The size is
                   // asserted first because the lookups below are dereferenced.
                   ASSERT_EQ(custom.size(), 2u);
                   // The later entry replaces the earlier one entirely, and a group without
                   // "members" gets an empty list. The unknown key "iconSrc" in the first entry
                   // causes no error.
                   EXPECT_EQ(*custom.find("g"), (CustomInstanceGroup{"later", {}}));
                   EXPECT_EQ(*custom.find("h"), (CustomInstanceGroup{"H", {"1"}}));
                 }},
        ReadCase{"CustomNotObject", R"({"states": {"instanceGroups": {"custom": []}}})", nullptr},
        ReadCase{"DiscoverNull", R"({"discoverSourceEndpoints": null})",
                 [](const LauncherConfig& c) { EXPECT_TRUE(c.discover_source_endpoints.empty()); }},
        ReadCase{"DiscoverObject", R"({"discoverSourceEndpoints": {}})",
                 [](const LauncherConfig& c) { EXPECT_TRUE(c.discover_source_endpoints.empty()); }},
        ReadCase{"DiscoverMalformedJson", R"({"discoverSourceEndpoints": [1,]})", nullptr},
        ReadCase{"PositionalTopLevel", R"([{"launcherVersion": "9"}, true])",
                 [](const LauncherConfig& c) {
                   // The elements go to the members in order: the object fills basic_info and true
                   // fills mocked, while everything after them keeps its default.
                   EXPECT_EQ(c.basic_info.launcher_version, "9");
                   EXPECT_TRUE(c.mocked);
                   EXPECT_EQ(c.states, States{});
                 }},
        ReadCase{"PositionalTopLevelThirteen", R"([{}, false, 0, {}, {}, {}, {}, [], [], [], [], {}, 1])", nullptr}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(LauncherConfigReadTest, DiscoverSourcesKeepTheWellFormedEntries) {
  // Bad entries are dropped one by one and do not fail the document. Of the seven entries only "A"
  // and ["B", false] are usable; a bare string counts as enabled. ["C"] lacks its flag, and ["D",
  // "E"] has a string in the flag's place.
  const auto read = launcher_config_deserialize_str(
      R"({"discoverSourceEndpoints": ["A", ["B", false], ["C"], 3, ["D", "E"], {}, null]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->discover_source_endpoints, (DiscoverSourceList{{"A", true}, {"B", false}}));
  // A missing key gives the default sources. That differs from a key that is present with null or
  // an object, which gives an empty list in the table above.
  EXPECT_EQ(launcher_config_deserialize_str("{}")->discover_source_endpoints, default_discover_sources());
}

TEST(LauncherConfigReadTest, ErrorTextsNameTheRecordAndMember) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and point at the last character read when the error was found. In the
  // first text the value 1 is character 12. For the repeated key it is the closing quote of the
  // second "mocked", character 25, so its value has not been read yet. A missing member shows only
  // at the closing brace, character 39.
  const Case cases[] = {
      {R"({"mocked": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"mocked": true, "mocked": true})", "duplicate field `mocked` at line 1 column 25"},
      {R"({"basicInfo": null})", "invalid type: null, expected struct BasicInfo at line 1 column 18"},
      {R"({"localGameDirectories": [{"name": "a", "x": 1}]})",
       "unknown field `x`, expected `name` or `dir` at line 1 column 43"},
      {R"({"localGameDirectories": [{"name": "a"}]})", "missing field `dir` at line 1 column 39"},
      {R"({"globalGameConfig": {"launcherVisibility": "hidden"}})",
       "unknown variant `hidden`, expected one of `startHidden`, `runningHidden`, `always` at line 1 column 52"},
  };
  for (const Case& c : cases) {
    const auto read = launcher_config_deserialize_str(c.text);
    ASSERT_FALSE(read) << c.text;
    // Compares the complete text including the position, so a change in when the reader notices an
    // error breaks this test even if the wording stays the same.
    EXPECT_EQ(read.error().to_string(), c.message) << c.text;
  }
}

TEST(LauncherConfigReadTest, ValueReaderFollowsTheSameRules) {
  // Parses to a value tree first and decodes that, so the record rules are tested apart from the
  // text reader. The feed list is a plain string here and must come out empty, without an error.
  const auto value = json::parse(R"({"runCount": 7, "mocked": true, "discoverSourceEndpoints": "x",)"
                                 R"( "futureKey": 1, "general": {"general": {"language": "de"}}})");
  ASSERT_TRUE(value);
  LauncherConfig config;
  ASSERT_TRUE(codec::decode_value(*value, config));
  EXPECT_EQ(config.run_count, 7u);
  EXPECT_TRUE(config.mocked);
  EXPECT_TRUE(config.discover_source_endpoints.empty());
  EXPECT_EQ(config.general.general.language, "de");

  // The first is the wrong kind for a record, the second has a string for a boolean, and the third
  // has thirteen elements, one more than the record takes.
  for (const char* refused : {"null", R"({"mocked": "true"})", "[{},false,0,{},{},{},{},[],[],[],[],{},1]"}) {
    const auto bad = json::parse(refused);
    // The text itself is valid JSON, which makes sure that the refusal below comes from the
    // decoder and not from the parser.
    ASSERT_TRUE(bad);
    EXPECT_FALSE(codec::decode_value(*bad, config)) << refused;
  }
}

TEST(GeneralConfigTest, DefaultLanguageFollowsTheFirstPreferredLanguage) {
  struct Case {
    const char* tag;
    const char* language;
  };
  // Chinese tags are told apart by region: SG and CN give the simplified script, MO the
  // traditional one. Otherwise the region is ignored, so "fr-CA" gives "fr". Languages without a
  // mapping give "en", and the match is case-sensitive, which sends "FR-fr" there too.
  for (const Case c : {Case{"fr-CA", "fr"}, Case{"zh-SG", "zh-Hans"}, Case{"zh-CN", "zh-Hans"}, Case{"zh-MO", "zh-Hant"},
                       Case{"ja-JP", "ja"}, Case{"pt-BR", "en"}, Case{"de", "en"}, Case{"FR-fr", "en"}}) {
    EXPECT_EQ(language_for_tag(c.tag), c.language) << c.tag;
  }
  // The environment is a map holding only LANG, so the result does not depend on the machine. The
  // value uses the locale spelling, with an underscore and an encoding suffix, and both must be
  // handled before the region is looked at.
  platform::MapEnvironment env(platform::MapEnvironment::Values{{"LANG", "zh_TW.UTF-8"}});
  EXPECT_EQ(detect_system_language(env), "zh-Hant");
  EXPECT_EQ(General{}.language, "en") << "the tests run with the C locale";
}

TEST(GameSettingsTest, EffectiveSettingsOfAnInstance) {
  GameConfig global;
  GameConfig own;
  // Two members differ from the defaults, so the results below can be told apart: equality with
  // one record rules out the other.
  own.version_isolation = false;
  own.display_game_log = true;
  // Own settings exist but are switched off, so they are ignored.
  EXPECT_EQ(effective_game_config(global, false, own, false), global);
  // Own settings are switched on but absent, and the global ones serve as the fallback.
  EXPECT_EQ(effective_game_config(global, true, std::nullopt, false), global);
  EXPECT_EQ(effective_game_config(global, true, own, false), own);
  // With the last argument true the result is isolated even though the instance's own settings say
  // false.
  EXPECT_TRUE(effective_game_config(global, true, own, true).version_isolation);
}

}  // namespace
}  // namespace olvex::launcher_config

namespace olvex::launcher_config {
namespace {

// The configured logger hands every record to the page emitter; the tests count the lines of
// dropped feed entries there.
std::vector<std::string>& logged_messages() {
  // A function-local static is built on first use, so the logger's callback can reach it at any
  // time without depending on the order in which globals are set up.
  static std::vector<std::string> messages;
  return messages;
}

void capture_log_lines() {
  // The logger is shared by the whole process, so it is configured once. Later calls skip the
  // block and see the stored result again.
  static const bool configured = [] {
    // Static so that the folder with the log file outlives the test that first asked for it, since
    // the logger keeps using the file afterwards.
    static testing::TempDir dir;
    auto done = utils::logging::Logger::global().configure(utils::logging::LoggerConfig{
        dir / "test.log", utils::logging::kMaxLogFileBytes,
        [](std::string_view, std::string payload) { logged_messages().push_back(std::move(payload)); }, {}});
    return static_cast<bool>(done);
  }();
  // ASSERT macros return without a value, so this helper has to be a void function.
  ASSERT_TRUE(configured);
}

TEST(DiscoverSourcesTest, EveryDroppedEntryLeavesOneErrorLine) {
  capture_log_lines();
  // The logger stays connected once configured, so lines from earlier work would otherwise be
  // counted here.
  logged_messages().clear();
  const auto read = launcher_config_deserialize_str(R"({"discoverSourceEndpoints": ["a", ["b", false], 3, ["c"], {}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->discover_source_endpoints, (DiscoverSourceList{{"a", true}, {"b", false}}));
  std::size_t dropped = 0;
  for (const std::string& payload : logged_messages()) {
    // Searches within the payload because the message is only a part of what the page emitter
    // receives.
    if (payload.find("Invalid discover source item format: ") != std::string::npos) ++dropped;
  }
  // The three are the number 3, the one-element array ["c"] and the empty object.
  EXPECT_EQ(dropped, 3u);
  // The line quotes the rejected entry as JSON. The last entry of the document also gives the last
  // line, so entries are reported in document order.
  EXPECT_NE(logged_messages().back().find(R"(Invalid discover source item format: {})"), std::string::npos);
}

}  // namespace
}  // namespace olvex::launcher_config
