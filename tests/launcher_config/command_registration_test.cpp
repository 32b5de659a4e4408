// The four configuration commands as the launcher's command table reaches them: arguments by
// their camelCase keys, the managed record and its site from the managed state, the event to
// the pages through the shell.

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/config_command_registration.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::launcher_config {
namespace {

// Runs the four registered commands by name against a test shell, so argument keys, run mode and
// payload shape are checked together. The constructor fills the command table and puts a record
// with run count 11 under management before a test body starts. From there call() builds an
// invocation, finds the entry and runs it in the call or as a task. A change can show in three
// places, and the tests compare them: the managed record, the file at config_path_ and the events
// held by the shell's recorder.
class ConfigCommandRegistrationTest : public ::testing::Test {
 protected:
  // Managing the record does not write it: the file at config_path_ stays absent until a command
  // saves, which the reveal test relies on.
  ConfigCommandRegistrationTest() : app_(shell_.build()) {
    register_launcher_config_commands(registry_);
    LauncherConfig config;
    config.run_count = 11;
    manage_launcher_config(app_.handle(),
                           SetupConfig{config, LoadOrigin::Stored, config_path_, {}, testing::context_in(tmp_.path())});
  }

  // The argument source holds pointers to the local invocation, keys and context, so the command
  // has to finish before this returns. That is why the task form is waited for with block_on
  // instead of being handed back.
  shell::CommandOutcome call(const std::string& name, std::vector<std::string> keys, json::Value payload) {
    shell::Invocation invocation = shell::make_invocation(name, std::move(payload));
    const shell::CommandRegistration* entry = registry_.find(name);
    EXPECT_NE(entry, nullptr) << name;
    shell::CommandContext ctx{app_.handle(), name, invocation.window_label, invocation.access};
    shell::ArgumentSource source{&invocation, &keys, &ctx};
    // The reveal asks the desktop's file manager: from the blocking pool, not in the call.
    if (name == "reveal_launcher_config") {
      EXPECT_FALSE(entry->run_now) << name << " answers from a task";
      return shell_.runtime->block_on(entry->run_async(ctx, source)).value();
    }
    EXPECT_TRUE(entry->run_now) << name << " answers in the call";
    return entry->run_now(ctx, source);
  }

  // Declaration order matters here: config_path_ is built from tmp_ and app_ from shell_.
  // Destruction runs in reverse, so the app goes before its shell and the temporary folder goes
  // last.
  testing::TempDir tmp_;
  std::filesystem::path config_path_ = tmp_ / "data" / "olvex.conf.json";
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
};

TEST_F(ConfigCommandRegistrationTest, SignaturesMatchTheCommandTable) {
  EXPECT_EQ(registry_.find("update_launcher_config")->signature, (std::vector<std::string>{"string", "string"}));
  for (const char* name : {"retrieve_launcher_config", "restore_launcher_config", "reveal_launcher_config"}) {
    EXPECT_TRUE(registry_.find(name)->signature.empty()) << name;
  }
}

TEST_F(ConfigCommandRegistrationTest, RetrieveUpdateAndRestoreThroughTheTable) {
  const auto retrieved = call("retrieve_launcher_config", {}, json::Value::object());
  ASSERT_TRUE(retrieved);
  ASSERT_TRUE(retrieved->is_object());
  // The answer keeps the record's own member order. Sorted keys would put "appearance" ahead of
  // "basicInfo".
  EXPECT_EQ(retrieved->as_object().at_index(0).first, "basicInfo");
  EXPECT_EQ(retrieved->as_object().at_index(11).first, "states");
  EXPECT_EQ(retrieved->find("runCount")->as_u64(), 11u);

  // The value argument is itself JSON text, so the string dark travels with its own quotes.
  const auto updated = call("update_launcher_config", {"keyPath", "value"},
                            json::Value::object({{"keyPath", "appearance.theme.colorMode"}, {"value", "\"dark\""}}));
  ASSERT_TRUE(updated) << updated.error().as_string();
  EXPECT_TRUE(updated->is_null());
  const auto events = shell_.recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "config:partial-update");
  EXPECT_FALSE(events[0].target) << "to every page";
  EXPECT_EQ(events[0].payload,
            json::Value::object({{"path", "appearance.theme.colorMode"}, {"value", "\"dark\""}}));
  // Reading the file straight after the call shows that the save is part of the update and not
  // left for later.
  EXPECT_EQ(launcher_config_deserialize_str(testing::read_text(config_path_))->appearance.theme.color_mode, "dark");

  // The text -1 is valid JSON but does not fit the unsigned run count, so the answer is the bare
  // code INVALID_TYPE.
  const auto refused = call("update_launcher_config", {"keyPath", "value"},
                            json::Value::object({{"keyPath", "runCount"}, {"value", "-1"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), json::Value("INVALID_TYPE"));
  // Here the payload lacks one of the two declared keys, and the error text has to name the absent
  // one.
  const auto missing = call("update_launcher_config", {"keyPath", "value"}, json::Value::object({{"keyPath", "x"}}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().as_string().find("value"), std::string::npos) << missing.error().as_string();

  const auto restored = call("restore_launcher_config", {}, json::Value::object());
  ASSERT_TRUE(restored);
  // The count of 11 survives the restore, while the colour mode set to dark above falls back to
  // light.
  EXPECT_EQ(restored->find("runCount")->as_u64(), 11u);
  EXPECT_EQ(restored->find("appearance")->find("theme")->find("colorMode")->as_string(), "light");
  EXPECT_EQ(shell_.recorder->events().size(), 1u) << "a restore sends no event";
}

TEST_F(ConfigCommandRegistrationTest, RevealOfAMissingFileAnswersTheSystemText) {
  const auto revealed = call("reveal_launcher_config", {}, json::Value::object());
  ASSERT_FALSE(revealed);
  EXPECT_NE(revealed.error().as_string().find("No such file or directory"), std::string::npos);
}

TEST_F(ConfigCommandRegistrationTest, NativeWritersReachTheRecordThroughTheHandle) {
  const shell::AppHandle app = app_.handle();
  EXPECT_EQ(get_launcher_config_path(app), config_path_);
  {
    // One guard covers both the change and the save, so the record cannot change in between. The
    // block ends the guard before the getters below read the managed record again.
    auto guard = app.state<ManagedLauncherConfig>().lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(update_launcher_config_partial(**guard, app, kSelectedPlayerIdPath, json_string_text("p-1")));
    ASSERT_TRUE(save_launcher_config(app, **guard));
  }
  EXPECT_EQ(get_launcher_config(app)->states.shared.selected_player_id, "p-1");
  EXPECT_EQ(launcher_config_deserialize_str(testing::read_text(config_path_))->states.shared.selected_player_id, "p-1");
  ASSERT_EQ(shell_.recorder->events().size(), 1u);
  // The payload shows what json_string_text produced: p-1 wrapped in quotes, the same form a page
  // sends.
  EXPECT_EQ(shell_.recorder->events()[0].payload,
            json::Value::object({{"path", "states.shared.selectedPlayerId"}, {"value", "\"p-1\""}}));
  EXPECT_EQ(get_global_game_config(app), GameConfig{});
}

}  // namespace
}  // namespace olvex::launcher_config
