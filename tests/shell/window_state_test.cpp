/*
 * Tests how window geometry is written to a JSON file and put back at the next start. The file
 * tests call the save and load functions directly on a temporary folder. The plugin tests build
 * apps over a TestShell that outlives them: an app's run leaves the state file in the shell's home
 * folder, and a second app or a direct load then reads it.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "shell/app_context.hpp"
#include "shell_test_app.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

// The plugin has to be registered before the build: the restart test reads restored geometry from
// an app that was built but never run.
App build_with_window_state(TestShell& shell) {
  Builder builder;
  builder.plugin(window_state_plugin());
  return shell.build(builder);
}

std::filesystem::path state_file(const TestShell& shell) { return shell.home.path() / "config" / ".window-state.json"; }

TEST(WindowStateFileTest, SavesAndLoadsEveryAspectButVisibility) {
  test::TempDir dir;
  const auto file = dir.path() / "nested" / ".window-state.json";
  WindowStates states;
  states.insert_or_assign("main", SavedWindowState{1024, 700, -40, 12, true, false, false});
  states.insert_or_assign("game_log_1", SavedWindowState{800, 550, 5, 6, false, true, true});
  ASSERT_TRUE(save_window_states(file, states));
  const auto text = utils::read_text_file(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("visible"), std::string::npos);
  EXPECT_EQ(*text,
            "{\n  \"main\": {\n    \"width\": 1024,\n    \"height\": 700,\n    \"x\": -40,\n    \"y\": 12,\n"
            "    \"maximized\": true,\n    \"fullscreen\": false,\n    \"decorated\": false\n  },\n"
            "  \"game_log_1\": {\n    \"width\": 800,\n    \"height\": 550,\n    \"x\": 5,\n    \"y\": 6,\n"
            "    \"maximized\": false,\n    \"fullscreen\": true,\n    \"decorated\": true\n  }\n}");
  auto loaded = load_window_states(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, states);
  // The order of insertion survives the round trip. A container sorted by label would put
  // "game_log_1" first.
  EXPECT_EQ(loaded->at_index(0).first, "main");
}

TEST(WindowStateFileTest, AMissingFileIsEmptyAndADamagedOneIsAnError) {
  test::TempDir dir;
  auto missing = load_window_states(dir.path() / ".window-state.json");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  // Valid JSON up to the point where it breaks off, as a half-written file would be.
  ASSERT_TRUE(utils::write_file_atomically(dir.path() / "bad.json", "{\"main\": [1, 2"));
  EXPECT_FALSE(load_window_states(dir.path() / "bad.json"));
}

TEST(WindowStateFileTest, AFifoInItsPlaceIsAnErrorAtOnce) {
  test::TempDir dir;
  const auto file = dir.path() / ".window-state.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer comes: the load must not try.
  EXPECT_FALSE(load_window_states(file));
}

TEST(WindowStatePluginTest, ARestartRestoresGeometryAndTheDefinitionsVisibility) {
  TestShell shell;
  {
    // The inner scope destroys the first app before the second is built on the same home folder.
    App app = build_with_window_state(shell);
    AppHandle handle = app.handle();
    auto main = handle.get_window("main");
    ASSERT_TRUE(main->show());
    ASSERT_TRUE(main->set_size({1000, 640}));
    ASSERT_TRUE(main->set_position({33, 44}));
    ASSERT_TRUE(main->set_maximized(true));
    // Requested before the loop starts, so run() has to honour an exit that is already pending and
    // return instead of waiting.
    handle.request_exit();
    EXPECT_EQ(app.run({}), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(state_file(shell)));

  App again = build_with_window_state(shell);
  auto main = again.handle().get_window("main");
  const WindowGeometry restored = main->geometry();
  EXPECT_EQ(restored.size, (PhysicalSize{1000, 640}));
  EXPECT_EQ(restored.position, (PhysicalPosition{33, 44}));
  EXPECT_TRUE(restored.maximized);
  EXPECT_FALSE(restored.decorations);
  // Shown when the launcher ended, created hidden again as its definition says.
  EXPECT_FALSE(main->is_visible());
}

TEST(WindowStatePluginTest, AClosedWindowKeepsItsStateAndADamagedFileIsReplaced) {
  TestShell shell;
  std::filesystem::create_directories(state_file(shell).parent_path());
  // Loading this file gives an error, yet the app must still start and write a good file over it.
  ASSERT_TRUE(utils::write_file_atomically(state_file(shell), "not json"));
  {
    App app = build_with_window_state(shell);
    AppHandle handle = app.handle();
    // A copy of the definition, so the new label does not change the one held by the context.
    WindowDefinition log = *handle.context().find_window("game_log");
    log.label = "game_log_1";
    auto window = handle.windows().create(log);
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->set_position({7, 8}));
    // The window is gone by the time the app ends, so its position must have been taken no later
    // than the close.
    handle.windows().close("game_log_1");
    handle.request_exit();
    app.run({});
  }
  auto states = load_window_states(state_file(shell));
  ASSERT_TRUE(states);
  ASSERT_NE(states->find("game_log_1"), nullptr);
  EXPECT_EQ(states->find("game_log_1")->x, 7);
  // Windows that the test never touched are saved as well.
  EXPECT_NE(states->find("main"), nullptr);
  EXPECT_NE(states->find("tray_popup"), nullptr);
}

}  // namespace
}  // namespace olvex::shell
