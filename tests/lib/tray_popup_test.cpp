#include "lib/tray_popup.hpp"

#include <gtest/gtest.h>

#include "lib/commands/launcher_commands.hpp"
#include "lib_test_app.hpp"
#include "shell/game_window.hpp"

namespace olvex::lib {
namespace {

using platform::MonitorInfo;
using shell::PhysicalPosition;
using shell::PhysicalSize;

TEST(TrayPopupPlacementTest, SizesAndPlacesByViewWorkAreaAndScale) {
  struct Case {
    MonitorInfo monitor;
    std::string view;
    PopupPlacement expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040, 1.5}, "menu", {{402, 450}, {1500, 572}}},
      {{0, 0, 1280, 500, 1.0}, "friends", {{360, 476}, {908, 12}}},
      {{0, 0, 1920, 1040, 1.0}, "notification", {{268, 200}, {1640, 828}}},
      {{0, 0, 1920, 1040, 1.0}, "anything", {{268, 300}, {1640, 728}}},
      // A work area that does not start at the origin (a panel on the left and top).
      {{64, 32, 2496, 1408, 1.25}, "friends", {{450, 700}, {64 + 2496 - 450 - 15, 32 + 1408 - 700 - 15}}},
      // 2.0: every logical pixel is two.
      {{0, 0, 3840, 2100, 2.0}, "menu", {{536, 600}, {3840 - 536 - 24, 2100 - 600 - 24}}},
      // A work area lower than the allowance: no height at all.
      {{0, 0, 800, 20, 1.0}, "menu", {{268, 0}, {520, 8}}},
      // Fractional scales round the size up and the margin down; 200 x 1.1 is a hair above
      // 220 in binary floating point, so the height is 221.
      {{0, 0, 1366, 728, 1.1}, "notification", {{295, 221}, {1366 - 295 - 13, 728 - 221 - 13}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_popup_placement(c.monitor, c.view), c.expected) << c.view << " at " << c.monitor.scale;
  }
}

TEST(TrayPopupPlacementTest, ThePopupOpensOnTheMonitorAtTheOriginNotWhereTheTrayIs) {
  const MonitorInfo left{-1920, 0, 1920, 1040, 1.0};
  const MonitorInfo primary{0, 0, 2560, 1400, 1.25};
  EXPECT_EQ(tray_popup_monitor({left, primary}), primary);
  const MonitorInfo away{5000, 0, 1920, 1040, 1.0};
  EXPECT_EQ(tray_popup_monitor({away, left}), away);
  EXPECT_EQ(tray_popup_monitor({}), std::nullopt);
}

class TrayPopupTest : public ::testing::Test {
 protected:
  TrayPopupTest() : app_(launcher_command_registry()) {
    app_.shell().monitors->replace({{0, 0, 1920, 1040, 1.5}});
  }
  std::shared_ptr<shell::Window> popup() { return app_.handle().get_window("tray_popup"); }
  test::DispatcherApp app_;
};

TEST_F(TrayPopupTest, ShowingPlacesThenShowsThenFocusesAndTellsEveryWindow) {
  shell::AppHandle handle = app_.handle();
  show_tray_popup(handle, "menu", std::nullopt);
  EXPECT_EQ(popup()->operations(),
            (std::vector<std::string>{"size 402x450", "position 1500,572", "skip_taskbar true", "show", "focus"}));
  const auto events = app_.shell().recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "tray-popup-open");
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(json::to_compact_string(events[0].payload), R"({"view":"menu","message":null})");
}

TEST_F(TrayPopupTest, AMessageNotificationShowsThePopupWithTheMessage) {
  EXPECT_EQ(app_.call("show_message_notification", json::Value::object({{"message", "Alex is online"}})),
            shell::InvokeAnswer::success(json::Value()));
  EXPECT_TRUE(popup()->is_visible());
  EXPECT_EQ(popup()->geometry().size, (PhysicalSize{402, 300}));
  const auto events = app_.shell().recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_compact_string(events[0].payload), R"({"view":"notification","message":"Alex is online"})");
}

TEST_F(TrayPopupTest, ResizeSizesAHiddenPopupWithoutShowingIt) {
  app_.shell().monitors->replace({{0, 0, 1920, 1040, 1.0}});
  EXPECT_EQ(app_.call("resize", json::Value::object({{"view", "notification"}}), "tray_popup"),
            shell::InvokeAnswer::success(json::Value()));
  EXPECT_FALSE(popup()->is_visible());
  EXPECT_EQ(popup()->geometry().size, (PhysicalSize{268, 200}));
  EXPECT_EQ(popup()->geometry().position, (PhysicalPosition{1640, 828}));
  EXPECT_TRUE(app_.shell().recorder->events().empty());
}

TEST_F(TrayPopupTest, WithoutAPopupWindowShowAndResizeDoNothing) {
  app_.handle().windows().close("tray_popup");
  shell::AppHandle handle = app_.handle();
  show_tray_popup(handle, "menu", std::string("x"));
  EXPECT_EQ(app_.call("resize", json::Value::object({{"view", "menu"}})), shell::InvokeAnswer::success(json::Value()));
  EXPECT_TRUE(app_.shell().recorder->events().empty());
}

TEST_F(TrayPopupTest, WindowFailuresAreIgnoredAndTheEventStillGoesOut) {
  popup()->fail_operations("gone");
  shell::AppHandle handle = app_.handle();
  show_tray_popup(handle, "menu", std::nullopt);
  EXPECT_EQ(app_.shell().recorder->events().size(), 1u);
}

TEST_F(TrayPopupTest, LosingTheFocusHidesThePreparedPopup) {
  shell::AppHandle handle = app_.handle();
  prepare_tray_popup_window(handle);
  show_tray_popup(handle, "menu", std::nullopt);
  ASSERT_TRUE(popup()->is_visible());
  popup()->dispatch_event({shell::WindowEvent::Kind::Moved});
  EXPECT_TRUE(popup()->is_visible());
  popup()->dispatch_event({shell::WindowEvent::Kind::FocusLost});
  EXPECT_FALSE(popup()->is_visible());
}

TEST_F(TrayPopupTest, TheTrayIconShowsMainOnLeftReleaseAndTheMenuOnRightRelease) {
  shell::AppHandle handle = app_.handle();
  auto icon = create_launcher_tray_icon(handle);
  ASSERT_TRUE(icon);
  EXPECT_EQ((*icon)->id(), "main");
  EXPECT_EQ((*icon)->tooltip(), "OLVEX");
  const auto main = handle.get_window("main");
  using shell::MouseButton;
  using shell::MouseButtonState;
  using Kind = shell::TrayIconEvent::Kind;
  (*icon)->dispatch(handle, {Kind::Click, MouseButton::Left, MouseButtonState::Down});
  (*icon)->dispatch(handle, {Kind::Enter, MouseButton::Left, MouseButtonState::Up});
  EXPECT_FALSE(main->is_visible());
  (*icon)->dispatch(handle, {Kind::Click, MouseButton::Left, MouseButtonState::Up});
  EXPECT_TRUE(main->is_visible() && main->is_focused());
  EXPECT_FALSE(popup()->is_visible());
  (*icon)->dispatch(handle, {Kind::Click, MouseButton::Right, MouseButtonState::Up});
  EXPECT_TRUE(popup()->is_visible());
  EXPECT_EQ(json::to_compact_string(app_.shell().recorder->events().back().payload), R"({"view":"menu","message":null})");
}

TEST(TrayIconTest, TheContextIconIsUsedWhenItConvertsAndLeftOutOtherwise) {
  static constexpr std::uint8_t kPixel[] = {0, 0, 0, 255};
  auto with_icon = std::make_shared<shell::AppContext>(*shell::test::launcher_context());
  with_icon->icon = shell::DefaultIcon{1, 1, kPixel};
  test::DispatcherApp good(shell::CommandRegistry{}, with_icon);
  shell::AppHandle good_handle = good.handle();
  EXPECT_TRUE((*create_launcher_tray_icon(good_handle))->has_icon());

  static constexpr std::uint8_t kShort[] = {1, 2, 3};
  auto broken = std::make_shared<shell::AppContext>(*shell::test::launcher_context());
  broken->icon = shell::DefaultIcon{2, 2, kShort};
  test::DispatcherApp bad(shell::CommandRegistry{}, broken);
  shell::AppHandle bad_handle = bad.handle();
  auto icon = create_launcher_tray_icon(bad_handle);
  ASSERT_TRUE(icon);
  EXPECT_FALSE((*icon)->has_icon());
}

TEST_F(TrayPopupTest, GameWindowsAreCopiesOfTheirTemplates) {
  shell::AppHandle handle = app_.handle();
  auto log = shell::create_game_window(handle, "game_log_1", "game_log", std::nullopt);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ((*log)->label(), "game_log_1");
  EXPECT_EQ((*log)->definition().url, "/standalone/game-log");
  EXPECT_EQ((*log)->definition().title, "Game Log");
  EXPECT_TRUE((*log)->is_visible());

  auto page = shell::create_game_window(handle, "game_error_2", "game_error", std::string("https://example.com/report"));
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)->definition().url, "https://example.com/report");
  EXPECT_TRUE((*page)->definition().external_url);

  auto again = shell::create_game_window(handle, "game_log_1", "game_log", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with label `game_log_1` already exists");
  auto missing = shell::create_game_window(handle, "x_1", "game_logs", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Config label 'game_logs' not found");
  EXPECT_EQ(handle.get_window("x_1"), nullptr);
}

}  // namespace
}  // namespace olvex::lib
