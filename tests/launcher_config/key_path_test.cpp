// Key-path reads and updates of the configuration, the two path spellings and the change event.

#include <string>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/key_path_names.hpp"

namespace olvex::launcher_config {
namespace {

using testing::RecordingEvents;
using utils::PartialError;

// Runs key-path updates and reads on an in-memory LauncherConfig and compares the results with
// literal JSON texts. Table rows go through partial_update_launcher_config on a record built anew
// for each row; a success is judged by reading a path back with the getter, a failure by its code
// text and an unchanged record. The event tests use update_launcher_config_partial, which also
// reports to an event sink, here a recorder that keeps what it is sent. The last tests check the
// two path spelling conversions on plain strings, without a record.
struct UpdateCase {
  // Written in snake_case with dots between the parts; the empty string addresses the whole
  // record.
  const char* path;
  // JSON text, not a bare string: a string value needs its own quotes, so "socks" without them is
  // refused.
  const char* value;
  // Expected outcome: "" for success, else the code text.
  const char* outcome;
  // For a success: the path read back and its compact text.
  const char* read_path = nullptr;
  // Must be set in each row that expects success, because the test compares it with the text read.
  // Failure rows can leave it null, since the test returns before using it.
  const char* read_back = nullptr;
};

// GoogleTest finds this overload through the argument's namespace and uses it when it prints the
// parameter. Without it a failing row would show as raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << '"' << c.path << "\" <- " << c.value; }

class KeyPathUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(KeyPathUpdateTest, UpdatesTheNodeOrLeavesTheRecordUnchanged) {
  const UpdateCase& c = GetParam();
  LauncherConfig config;
  // These two members are moved off their defaults so that a failed update which reset the record,
  // or part of it, would not compare equal to the copy taken below.
  config.run_count = 3;
  config.states.instance_groups.pinned = "g-1";
  const LauncherConfig before = config;
  const auto updated = partial_update_launcher_config(config, c.path, c.value);
  if (*c.outcome != '\0') {
    ASSERT_FALSE(updated);
    EXPECT_EQ(code_text(updated.error()), c.outcome);
    EXPECT_EQ(config, before) << "a failed update changes nothing";
    return;
  }
  ASSERT_TRUE(updated) << code_text(updated.error());
  // Rows name a separate read path when the updated one is not the best place to look. An update
  // of "general." is checked at "general.functionality", for example, and one of the empty path at
  // "run_count".
  const auto read = partial_get_launcher_config(config, c.read_path ? c.read_path : c.path);
  // Must stop the test here, as the next line dereferences the result.
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, c.read_back);
}

// Replacement is whole, not a merge: the last row writes {"mocked": true} at the empty path, and
// run_count, set to 3 beforehand, reads back as 0. A bad path outranks a bad value, so "mocked.x"
// with "{{{" is NOT_FOUND. One trailing dot is tolerated, while a leading or doubled dot is not.
// List elements and map entries have no path of their own. Integers must be written as integers:
// 1e3 is refused although it equals 1000, and 18446744073709551616 is one past the 64-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Paths, KeyPathUpdateTest,
    ::testing::Values(
        UpdateCase{"mocked", "true", "", nullptr, "true"},
        UpdateCase{"mocked", "\n true ", "", nullptr, "true"},
        UpdateCase{"mocked", "true,", "INVALID_TYPE"},
        UpdateCase{"mocked", "", "INVALID_TYPE"},
        UpdateCase{"mocked.x", "{{{", "NOT_FOUND"},
        UpdateCase{"run_count", "18446744073709551615", "", nullptr, "18446744073709551615"},
        UpdateCase{"run_count", "-1", "INVALID_TYPE"},
        UpdateCase{"run_count", "1.5", "INVALID_TYPE"},
        UpdateCase{"run_count", "1e3", "INVALID_TYPE"},
        UpdateCase{"run_count", "18446744073709551616", "INVALID_TYPE"},
        UpdateCase{"run_count", "\"5\"", "INVALID_TYPE"},
        UpdateCase{"runCount", "5", "NOT_FOUND"},
        UpdateCase{"Mocked", "true", "NOT_FOUND"},
        UpdateCase{"general.general.language", "\"de\"", "", nullptr, "\"de\""},
        UpdateCase{"general.", "{}", "", "general.functionality", R"({"instancesNavType":"instance",)"
                   R"("launchPageQuickSwitch":true,"resourceTranslation":true,"translatedFilenamePrefix":true,)"
                   R"("skipFirstScreenOptions":true})"},
        UpdateCase{".general", "{}", "NOT_FOUND"},
        UpdateCase{"general..general", "{}", "NOT_FOUND"},
        UpdateCase{".", "{}", "NOT_FOUND"},
        UpdateCase{"download.proxy.selected_type", "\"socks\"", "", nullptr, "\"socks\""},
        UpdateCase{"download.proxy.selected_type", "\"HTTP\"", "", nullptr, "\"http\""},
        UpdateCase{"download.proxy.selected_type", "socks", "INVALID_TYPE"},
        UpdateCase{"download.transmission.auto_concurrent", "false", "", "download.transmission",
                   R"({"autoConcurrent":false,"concurrentCount":64,"enableSpeedLimit":false,"speedLimitValue":1024})"},
        UpdateCase{"download", R"({"proxy": {"port": 8080}})", "", "download.proxy",
                   R"({"enabled":false,"selectedType":"http","host":"","port":8080})"},
        UpdateCase{"download.cache", "{\"directory\": \"/c\"}", "", nullptr, R"({"directory":"/c"})"},
        UpdateCase{"download.cache.directory", "5", "INVALID_TYPE"},
        UpdateCase{"states.instance_groups.pinned", "null", "", nullptr, "null"},
        UpdateCase{"states.instance_groups.pinned", "\"g-2\"", "", nullptr, "\"g-2\""},
        UpdateCase{"states.instance_groups.pinned", "5", "INVALID_TYPE"},
        UpdateCase{"states.instance_worlds_page.accordion_states", "[true, false]", "", nullptr, "[true,false]"},
        UpdateCase{"states.instance_worlds_page.accordion_states", "[true]", "INVALID_TYPE"},
        UpdateCase{"states.instance_worlds_page.accordion_states", "[true,false,true]", "INVALID_TYPE"},
        UpdateCase{"states.instance_worlds_page", "{}", "", nullptr, R"({"accordionStates":[true,true]})"},
        UpdateCase{"states.game_version_selector.game_types", R"(["release", "snapshot"])", "", nullptr,
                   R"(["release","snapshot"])"},
        UpdateCase{"states.game_version_selector.game_types", R"(["release", 1])", "INVALID_TYPE"},
        UpdateCase{"states.instance_groups.custom", R"({"g": {"name": "G"}})", "", nullptr,
                   R"({"g":{"name":"G","members":[]}})"},
        UpdateCase{"states.instance_groups.custom.g", "{}", "NOT_FOUND"},
        UpdateCase{"states.shared.selected_player_id", "\"\"", "", nullptr, "\"\""},
        UpdateCase{"local_game_directories", R"([{"name": "a", "dir": "/a"}])", "", nullptr,
                   R"([{"name":"a","dir":"/a"}])"},
        UpdateCase{"local_game_directories", R"([{"name": "a"}])", "INVALID_TYPE"},
        UpdateCase{"local_game_directories.0", "{}", "NOT_FOUND"},
        UpdateCase{"discover_source_endpoints", R"([["https://x/rss", false]])", "", nullptr,
                   R"([["https://x/rss",false]])"},
        UpdateCase{"discover_source_endpoints", R"(["https://x/rss"])", "INVALID_TYPE"},
        UpdateCase{"discover_source_endpoints", "null", "INVALID_TYPE"},
        UpdateCase{"discover_source_endpoints.0", "[]", "NOT_FOUND"},
        UpdateCase{"extra_java_paths", R"(["/usr/bin/java"])", "", nullptr, R"(["/usr/bin/java"])"},
        UpdateCase{"basic_info.is_china_mainland_ip", "true", "", nullptr, "true"},
        UpdateCase{"global_game_config.game_java.exec_path", R"("C:\\Java\\bin\\javaw.exe")", "", nullptr,
                   R"("C:\\Java\\bin\\javaw.exe")"},
        UpdateCase{"global_game_config.game_java.exec_path", "null", "INVALID_TYPE"},
        UpdateCase{"global_game_config.launcher_visibility", "\"startHidden\"", "", nullptr, "\"startHidden\""},
        UpdateCase{"global_game_config.launcher_visibility", "\"hidden\"", "INVALID_TYPE"},
        UpdateCase{"global_game_config.performance.process_priority", "\"above_normal\"", "", nullptr, "\"normal\""},
        UpdateCase{"global_game_config.advanced.workaround.game_file_validate_policy", "\"strict\"", "", nullptr,
                   "\"full\""},
        UpdateCase{"global_game_config.game_window.resolution.width", "1920", "", "global_game_config.game_window",
                   R"({"resolution":{"width":1920,"height":720,"fullscreen":false},"customTitle":"","customInfo":""})"},
        UpdateCase{"global_game_config.game_window.resolution.width", "4294967296", "INVALID_TYPE"},
        UpdateCase{"global_game_config.game_java.auto.value", "true", "NOT_FOUND"},
        UpdateCase{"global_game_config.gameJava.auto", "true", "NOT_FOUND"},
        UpdateCase{"global_game_config.advanced.jvm", R"({"args": "-Xss2m"})", "", nullptr,
                   R"({"args":"-Xss2m","javaPermanentGenerationSpace":0,"environmentVariable":""})"},
        UpdateCase{"global_game_config", "42", "INVALID_TYPE"},
        UpdateCase{"", "42", "INVALID_TYPE"},
        UpdateCase{"", R"({"mocked": true})", "", "run_count", "0"}));

TEST(KeyPathReadTest, ReadsRecordsInTheirReplyForm) {
  LauncherConfig config;
  // The empty path must give exactly the text of the compact writer, so both share one form.
  EXPECT_EQ(*partial_get_launcher_config(config, ""), *launcher_config_serialize_compact(config));
  EXPECT_EQ(*partial_get_launcher_config(config, "download.source"), R"({"strategy":"auto"})");
  EXPECT_EQ(*partial_get_launcher_config(config, "global_game_config.advanced.workaround.no_jvm_args"), "false");
  EXPECT_EQ(*partial_get_launcher_config(config, "states.instance_groups.collapsed"), "[]");
  // Covers an unknown name, a step below a plain value, an empty part, a camelCase spelling and an
  // unknown last part. They all give the same error.
  for (const char* missing : {"nope", "mocked.x", "download..source", "basicInfo", "states.shared.selected_instance"}) {
    const auto read = partial_get_launcher_config(config, missing);
    ASSERT_FALSE(read) << missing;
    EXPECT_EQ(read.error(), PartialError::NotFound) << missing;
  }
  // The byte 0xFF never occurs in UTF-8, so this path exists but its value cannot be written as
  // JSON. The read then fails instead of returning damaged text.
  config.local_game_directories = {{"bad", std::string("/\xff")}};
  EXPECT_FALSE(partial_get_launcher_config(config, "local_game_directories"));
}

TEST(KeyPathEventTest, SuccessfulUpdateAnnouncesThePathInCamelCaseAndTheValueAsGiven) {
  LauncherConfig config;
  RecordingEvents events;
  // The blanks and the newline around the value are deliberate: the parser skips them, but the
  // event has to carry them unchanged.
  ASSERT_TRUE(update_launcher_config_partial(config, events, "global_game_config.game_java.exec_path", " \"/j\"\n"));
  ASSERT_TRUE(update_launcher_config_partial(config, events, "", "{}"));
  ASSERT_TRUE(update_launcher_config_partial(config, events, "general.", "{}"));
  // Guards the indexing below; with fewer events the test ends here.
  ASSERT_EQ(events.events.size(), 3u);
  EXPECT_EQ(events.events[0].event, "config:partial-update");
  // The value travels as a JSON string holding the caller's text, not as the parsed value, so a
  // receiver has to parse it itself.
  EXPECT_EQ(events.events[0].payload,
            json::Value::object({{"path", "globalGameConfig.gameJava.execPath"}, {"value", " \"/j\"\n"}}));
  EXPECT_EQ(events.events[1].payload, json::Value::object({{"path", ""}, {"value", "{}"}}));
  // The trailing dot survives the conversion, so a receiver can see "general." as well as
  // "general".
  EXPECT_EQ(events.events[2].payload, json::Value::object({{"path", "general."}, {"value", "{}"}}));
}

TEST(KeyPathEventTest, FailedUpdateSendsNothingAndAFailedDeliveryKeepsTheChange) {
  LauncherConfig config;
  RecordingEvents events;
  const auto not_found = update_launcher_config_partial(config, events, "no_such", "1");
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message, "NOT_FOUND");
  const auto invalid = update_launcher_config_partial(config, events, "mocked", "1");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "INVALID_TYPE");
  // Both failures happen before anything is sent.
  EXPECT_TRUE(events.events.empty());

  // Makes the recorder report a failure with this text, which the update hands on as its own
  // error.
  events.fail_with = "window gone";
  const auto undelivered = update_launcher_config_partial(config, events, "mocked", "true");
  ASSERT_FALSE(undelivered);
  EXPECT_EQ(undelivered.error().message, "window gone");
  // The record is changed before the event goes out and is not rolled back. An error from this
  // function therefore does not prove that the old value is still in place.
  EXPECT_TRUE(config.mocked);
}

TEST(KeyPathNamesTest, CamelCaseToSnakeCase) {
  struct Case {
    const char* camel;
    const char* snake;
  };
  // A capital opens a new word except at the very start of the text: "RunCount" gives "run_count",
  // but "a.B" gives "a._b" because the part after a dot gets no such exception. Digits open no
  // word, so "exeSha256" becomes "exe_sha256". Only ASCII letters are lowered: "Über" gains its
  // underscore and keeps the capital.
  for (const Case c : {Case{"runCount", "run_count"}, Case{"RunCount", "run_count"},
                       Case{"basicInfo.isChinaMainlandIp", "basic_info.is_china_mainland_ip"},
                       Case{"basicInfo.exeSha256", "basic_info.exe_sha256"}, Case{"a.B", "a._b"}, Case{"", ""},
                       Case{"ÄpfelÜber", "Äpfel_Über"}, Case{"x.y.", "x.y."}}) {
    EXPECT_EQ(camel_to_snake_path(c.camel), c.snake) << c.camel;
  }
}

TEST(KeyPathNamesTest, SnakeCaseToCamelCase) {
  struct Case {
    const char* snake;
    const char* camel;
  };
  // An underscore is dropped and the character after it raised, with "x_1" giving "x1" as a digit
  // has no capital. Doubled and trailing underscores vanish, while a leading one stays. The
  // conversion loses information: "a__b" becomes "aB", from which the doubled underscore cannot be
  // recovered. Unlike the other direction, it also changes the case of letters outside ASCII.
  for (const Case c : {Case{"global_game_config.game_java.exec_path", "globalGameConfig.gameJava.execPath"},
                       Case{"basic_info.exe_sha256", "basicInfo.exeSha256"}, Case{"a__b", "aB"}, Case{"a_", "a"},
                       Case{"_a_b", "_aB"}, Case{"", ""}, Case{"general.", "general."}, Case{"x_1", "x1"},
                       Case{"a_ä", "aÄ"}, Case{"a.b_c", "a.bC"}}) {
    EXPECT_EQ(snake_to_camel_path(c.snake), c.camel) << c.snake;
  }
}

}  // namespace
}  // namespace olvex::launcher_config
