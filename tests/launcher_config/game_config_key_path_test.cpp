// The game settings' own key-path update, as the global settings and an instance's own
// settings use it.

#include <gtest/gtest.h>

#include "launcher_config/game_config.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launcher_config {
namespace {

// Runs a table of key paths and JSON texts through partial_update_game_config, each row on a fresh
// GameConfig. Three fields are first set away from their defaults, so a row that replaces a whole
// section shows whether the keys it leaves out are reset. A refused row must give its error code
// and leave the record equal to the copy taken before the call; an accepted row runs its own
// check.
TEST(GameConfigKeyPathTest, UpdatesLeavesSectionsAndTheWholeRecord) {
  struct Case {
    const char* path;
    const char* value;
    const char* outcome;  // "" for success
    std::function<void(const GameConfig&)> check;
  };
  // The value is JSON text, so 1920 fits the width and "1920" in quotes does not. The path is
  // judged first: launcher_visibility.x with the broken text { gives NOT_FOUND, not INVALID_TYPE.
  // One dot at the end is accepted, a leading or doubled one is not.
  const Case cases[] = {
      {"game_window.resolution.width", "1920", "", [](const GameConfig& g) { EXPECT_EQ(g.game_window.resolution.width, 1920u); }},
      {"game_window.resolution.width", "\"1920\"", "INVALID_TYPE", {}},
      {"game_java.exec_path", R"("C:\\Program Files\\Java\\bin\\javaw.exe")", "",
       [](const GameConfig& g) { EXPECT_EQ(g.game_java.exec_path, R"(C:\Program Files\Java\bin\javaw.exe)"); }},
      {"game_java.exec_path", R"(C:\Java)", "INVALID_TYPE", {}},
      {"performance.process_priority", "\"aboveNormal\"", "",
       [](const GameConfig& g) { EXPECT_EQ(g.performance.process_priority, ProcessPriority::AboveNormal); }},
      {"performance.process_priority", "aboveNormal", "INVALID_TYPE", {}},
      {"launcher_visibility", "\"hidden\"", "INVALID_TYPE", {}},
      {"advanced.workaround.game_file_validate_policy", "\"normal\"", "",
       [](const GameConfig& g) { EXPECT_EQ(g.advanced.workaround.game_file_validate_policy, FileValidatePolicy::Normal); }},
      {"version_isolation", " \n false ", "", [](const GameConfig& g) { EXPECT_FALSE(g.version_isolation); }},
      {"version_isolation", "1", "INVALID_TYPE", {}},
      {"game_java.", R"({"auto": false})", "",
       [](const GameConfig& g) { EXPECT_EQ(g.game_java, (GameJava{false, ""})); }},
      {"game_java.auto.", "false", "", [](const GameConfig& g) { EXPECT_FALSE(g.game_java.auto_select); }},
      {"game_server", R"({"serverUrl": "mc.example:25566"})", "",
       [](const GameConfig& g) { EXPECT_EQ(g.game_server, (GameServer{false, "mc.example:25566"})); }},
      {"advanced.jvm", R"({"args": "-Xss2m"})", "",
       [](const GameConfig& g) { EXPECT_EQ(g.advanced.jvm, (Jvm{"-Xss2m", 0, ""})); }},
      {"", R"({"displayGameLog": true})", "", [](const GameConfig& g) {
         // Replacing the whole record starts from defaults, so the width of 800 and the other
         // preset fields must be gone.
         GameConfig expected;
         expected.display_game_log = true;
         EXPECT_EQ(g, expected);
       }},
      {"", "42", "INVALID_TYPE", {}},
      {"game_java.auto.value", "true", "NOT_FOUND", {}},
      {"launcher_visibility.x", "{", "NOT_FOUND", {}},
      {"gameJava.auto", "true", "NOT_FOUND", {}},
      {"GAME_JAVA.auto", "true", "NOT_FOUND", {}},
      {".game_java", "{}", "NOT_FOUND", {}},
      {"game_java..auto", "true", "NOT_FOUND", {}},
      {".", "{}", "NOT_FOUND", {}},
  };
  for (const Case& c : cases) {
    GameConfig config;
    config.game_window.resolution.width = 800;
    config.advanced.jvm.environment_variable = "A=1";
    // The game_server row sends serverUrl alone and expects this flag back at false.
    config.game_server.auto_join = true;
    const GameConfig before = config;
    const auto updated = partial_update_game_config(config, c.path, c.value);
    if (*c.outcome != '\0') {
      ASSERT_FALSE(updated) << c.path;
      EXPECT_EQ(code_text(updated.error()), c.outcome) << c.path;
      EXPECT_EQ(config, before) << c.path;
      // Refused rows carry an empty check, and calling an empty std::function would throw.
      continue;
    }
    ASSERT_TRUE(updated) << c.path << " <- " << c.value;
    c.check(config);
  }
}

}  // namespace
}  // namespace olvex::launcher_config
