/*
 * Tests the window model, its manager and the tray icons without a real desktop. A Window changes
 * its own state and records operations as text, so tests compare both the state and the exact
 * sequence. The manager checks labels and works out size and position from the monitor it is
 * given, while events and tray clicks are dispatched by hand to reach the registered handlers.
 */
#include "shell/window.hpp"

#include <gtest/gtest.h>

#include "shell/tray.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

// Hidden by default, so a test that sees a visible window knows its own show() did it. The size is
// the unscaled one that the scale test multiplies.
WindowDefinition definition(std::string label, bool centered = false) {
  WindowDefinition d;
  d.label = std::move(label);
  d.url = "/";
  d.size = {268, 300};
  d.centered = centered;
  d.visible = false;
  return d;
}

TEST(WindowManagerTest, RefusesATakenLabelAndLabelsOutsideTheAllowedCharacters) {
  WindowManager windows;
  ASSERT_TRUE(windows.create(definition("game_log_1")));
  auto again = windows.create(definition("game_log_1"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with label `game_log_1` already exists");
  // An empty label, a space, a dot and a letter outside ASCII. The refusal names the label exactly
  // as it was given.
  for (const char* bad : {"", "has space", "dot.ted", "ü"}) {
    auto refused = windows.create(definition(bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid window label `" + std::string(bad) + "`");
  }
  EXPECT_TRUE(windows.create(definition("a-b/c:d_1")));
  // Labels come back in order of creation, and the refused ones have left no entry behind.
  EXPECT_EQ(windows.labels(), (std::vector<std::string>{"game_log_1", "a-b/c:d_1"}));
}

TEST(WindowManagerTest, SizesFollowTheMonitorScaleAndCentredWindowsSitInTheWorkArea) {
  // Work area at 100,50 with a size of 1000x800, and a scale of 1.5.
  WindowManager windows([] { return std::optional<platform::MonitorInfo>({100, 50, 1000, 800, 1.5}); });
  auto plain = windows.create(definition("plain"));
  auto centred = windows.create(definition("centred", true));
  ASSERT_TRUE(plain && centred);
  // 268 x 1.5 = 402 and 300 x 1.5 = 450.
  EXPECT_EQ((*plain)->geometry().size, (PhysicalSize{402, 450}));
  EXPECT_EQ((*plain)->geometry().position, (PhysicalPosition{0, 0}));
  // Half of the space left over, added to the area's corner: (1000 - 402) / 2 = 299 and (800 -
  // 450) / 2 = 175, which gives 399,225. Centring must use the scaled size, or the offsets would
  // be wrong.
  EXPECT_EQ((*centred)->geometry().position, (PhysicalPosition{100 + 299, 50 + 175}));
}

TEST(WindowTest, OperationsAreRecordedInOrderAndChangeTheModel) {
  Window window(definition("tray_popup"), std::nullopt);
  EXPECT_FALSE(window.is_visible());
  ASSERT_TRUE(window.set_size({10, 20}));
  ASSERT_TRUE(window.set_position({-5, 7}));
  ASSERT_TRUE(window.set_skip_taskbar(true));
  ASSERT_TRUE(window.show());
  ASSERT_TRUE(window.set_focus());
  EXPECT_EQ(window.operations(),
            (std::vector<std::string>{"size 10x20", "position -5,7", "skip_taskbar true", "show", "focus"}));
  EXPECT_TRUE(window.is_visible() && window.is_focused() && window.skips_taskbar());
  ASSERT_TRUE(window.hide());
  // Hiding takes the focus away too, with no FocusLost event dispatched.
  EXPECT_FALSE(window.is_visible() || window.is_focused());
}

TEST(WindowTest, AFailingWindowReportsEveryOperationAndChangesNothing) {
  Window window(definition("main"), std::nullopt);
  window.fail_operations("the window was destroyed");
  auto shown = window.show();
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "the window was destroyed");
  EXPECT_FALSE(window.set_size({1, 1}));
  EXPECT_FALSE(window.is_visible());
  // A failed operation is not recorded either, so the log holds successful operations only.
  EXPECT_TRUE(window.operations().empty());
}

TEST(WindowTest, EventsReachEveryHandlerAndALostFocusClearsTheFocus) {
  Window window(definition("tray_popup"), std::nullopt);
  std::vector<WindowEvent::Kind> seen;
  window.on_window_event([&](const WindowEvent& e) { seen.push_back(e.kind); });
  window.on_window_event([&](const WindowEvent& e) {
    // Hides the window from inside the dispatch, so a handler may change the window while its
    // event is being delivered.
    if (e.kind == WindowEvent::Kind::FocusLost) (void)window.hide();
  });
  (void)window.show();
  window.dispatch_event({WindowEvent::Kind::Focused});
  EXPECT_TRUE(window.is_focused());
  window.dispatch_event({WindowEvent::Kind::FocusLost});
  EXPECT_FALSE(window.is_focused());
  EXPECT_FALSE(window.is_visible());
  // Exactly the two dispatched events: neither show() nor the hide() in the handler adds one of
  // its own.
  EXPECT_EQ(seen, (std::vector<WindowEvent::Kind>{WindowEvent::Kind::Focused, WindowEvent::Kind::FocusLost}));
}

TEST(TrayManagerTest, IdsAreUniqueIconsMustMatchTheirSizeAndClicksReachTheHandler) {
  test::TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  std::vector<MouseButton> clicks;
  TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = "OLVEX";
  spec.on_event = [&](AppHandle&, const TrayIconEvent& e) { clicks.push_back(e.button); };
  auto icon = handle.trays().create(spec);
  ASSERT_TRUE(icon);
  EXPECT_EQ(handle.trays().create(spec).error(), "tray icon id `main` is already in use");
  TrayIconSpec bad;
  // A free id, so only the icon can be the reason for the refusal.
  bad.id = "other";
  // Four pixels cannot share 15 bytes evenly, so no whole number of bytes per pixel would fit.
  bad.icon = TrayImage{2, 2, std::vector<std::uint8_t>(15)};
  EXPECT_EQ(handle.trays().create(bad).error(), "invalid tray icon: the pixel data does not match the icon's size");

  handle.trays().get("main")->dispatch(handle, {TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Up});
  EXPECT_EQ(clicks, std::vector<MouseButton>{MouseButton::Right});
  EXPECT_EQ(handle.trays().get("nope"), nullptr);
}

}  // namespace
}  // namespace olvex::shell
