// The tray pop-up shown from a runtime worker, as the presence heartbeat shows it, while the main
// thread works the same pop-up (the page's `resize`, its own showing): the worker's showing reaches
// the pop-up only through the main thread, whole. Built on the shell alone, so that the
// ThreadSanitizer build runs it too.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/tray_popup.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/shell_test_app.hpp"
#include "shell/window.hpp"

namespace olvex::lib {
namespace {

class TrayPopupThreadTest : public ::testing::Test {
 protected:
  TrayPopupThreadTest() : app_(shell_.build()) {
    shell_.monitors->replace({{0, 0, 1920, 1040, 1.5}});
    if (!handle().get_window(kTrayPopupLabel)) {
      shell::WindowDefinition definition;
      definition.label = std::string(kTrayPopupLabel);
      definition.url = "/tray-popup";
      EXPECT_TRUE(handle().windows().create(std::move(definition)));
    }
  }
  shell::AppHandle handle() { return app_.handle(); }
  std::shared_ptr<shell::Window> popup() { return handle().get_window(kTrayPopupLabel); }
  std::size_t open_events() const {
    std::size_t n = 0;
    for (const auto& event : shell_.recorder->events()) n += event.event == kTrayPopupOpenEvent;
    return n;
  }
  // Shows the pop-up from a worker of the application's runtime and waits for that call to return.
  void show_from_worker(const std::string& message) {
    auto task = handle().runtime().spawn([app = handle(), message]() mutable {
      EXPECT_NE(runtime::Runtime::current(), nullptr);
      show_tray_popup(app, "notification", message);
    });
    ASSERT_TRUE(std::move(task).wait());
  }

  shell::test::TestShell shell_;
  shell::App app_;
};

TEST_F(TrayPopupThreadTest, AWorkerHandsTheShowingToTheMainThread) {
  show_from_worker("Alex is online");
  EXPECT_TRUE(popup()->operations().empty()) << "the worker touched the pop-up itself";
  EXPECT_EQ(open_events(), 0u);

  EXPECT_EQ(handle().run_pending_main_work(), 1u);
  EXPECT_EQ(popup()->operations(),
            (std::vector<std::string>{"size 402x300", "position 1500,722", "skip_taskbar true", "show", "focus"}));
  const auto events = shell_.recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_compact_string(events[0].payload), R"({"view":"notification","message":"Alex is online"})");
}

// Whether a thread serves a runtime says nothing of whether it is the main one: the blocking
// pool's threads and a thread of their own serve none, and are no more the main thread than a
// worker is.
TEST_F(TrayPopupThreadTest, EveryThreadButTheMainOneHandsTheShowingToTheMainThread) {
  using Show = std::function<void()>;
  const struct {
    const char* thread;
    std::function<void(shell::AppHandle, Show)> run;
  } cases[] = {
      {"a runtime worker",
       [](shell::AppHandle app, Show show) { ASSERT_TRUE(app.runtime().spawn(std::move(show)).wait()); }},
      {"a thread of the blocking pool",
       [](shell::AppHandle app, Show show) {
         auto ran = std::make_shared<std::promise<void>>();
         auto done = ran->get_future();
         ASSERT_TRUE(app.runtime().blocking_pool().submit(runtime::detail::BlockingJob([show, ran] {
           EXPECT_EQ(runtime::Runtime::current(), nullptr);
           show();
           ran->set_value();
         })));
         done.wait();
       }},
      {"a thread of its own", [](shell::AppHandle, Show show) { std::thread(std::move(show)).join(); }},
  };
  const std::vector<std::string> showing = {"size 402x300", "position 1500,722", "skip_taskbar true", "show", "focus"};
  std::size_t shown = 0;
  for (const auto& c : cases) {
    c.run(handle(), [app = handle(), thread = std::string(c.thread)]() mutable {
      show_tray_popup(app, "notification", "from " + thread);
    });
    EXPECT_EQ(popup()->operations().size(), shown * showing.size()) << c.thread << " touched the pop-up itself";
    EXPECT_EQ(open_events(), shown) << c.thread;

    EXPECT_EQ(handle().run_pending_main_work(), 1u) << c.thread;
    ++shown;
    const std::vector<std::string> ops = popup()->operations();
    ASSERT_EQ(ops.size(), shown * showing.size()) << c.thread;
    EXPECT_EQ(std::vector<std::string>(ops.end() - static_cast<std::ptrdiff_t>(showing.size()), ops.end()), showing)
        << c.thread;
    EXPECT_EQ(open_events(), shown) << c.thread;
  }
}

// The loop's own thread shows the pop-up at once, even when that thread is a runtime's worker:
// handed to its own queue, the showing would wait behind whatever the loop runs next.
TEST_F(TrayPopupThreadTest, TheMainLoopShowsItAtOnceWhateverRuntimeItsThreadServes) {
  auto built = runtime::Runtime::create(runtime::Runtime::Options{.workers = 1});
  ASSERT_TRUE(built);
  const std::unique_ptr<runtime::Runtime> loop_runtime = std::move(built).value();
  bool shown_at_once = false;
  handle().run_on_main([this, &shown_at_once] {
    shell::AppHandle app = handle();
    show_tray_popup(app, "menu", std::nullopt);
    shown_at_once = !popup()->operations().empty() && open_events() == 1;
    app.request_exit(0);
  });
  auto loop = loop_runtime->spawn([this, serving = loop_runtime.get()] {
    EXPECT_EQ(runtime::Runtime::current(), serving);
    return app_.run(nullptr);
  });
  auto code = std::move(loop).wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(shown_at_once);
  EXPECT_EQ(popup()->operations(),
            (std::vector<std::string>{"size 402x450", "position 1500,572", "skip_taskbar true", "show", "focus"}));
}

TEST_F(TrayPopupThreadTest, ShowingsFromAWorkerNeverInterleaveWithTheMainThreadsOwn) {
  constexpr int kShowings = 200;
  std::atomic<bool> done{false};
  auto worker = handle().runtime().spawn([app = handle(), &done]() mutable {
    for (int i = 0; i < kShowings; ++i) show_tray_popup(app, "notification", "message " + std::to_string(i));
    done = true;
  });
  // Meanwhile the main thread resizes for another view and runs what it was handed.
  shell::AppHandle app = handle();
  while (!done) {
    resize_tray_popup(app, "friends");
    app.run_pending_main_work();
  }
  ASSERT_TRUE(std::move(worker).wait());
  app.run_pending_main_work();

  // Every showing is the whole sequence for its own view, with nothing between its steps.
  const std::vector<std::string> ops = popup()->operations();
  const std::vector<std::string> showing = {"size 402x300", "position 1500,722", "skip_taskbar true", "show", "focus"};
  int shown = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] != "show") continue;
    ++shown;
    ASSERT_GE(i, 3u);
    ASSERT_LT(i + 1, ops.size());
    const std::vector<std::string> around(ops.begin() + static_cast<std::ptrdiff_t>(i - 3),
                                          ops.begin() + static_cast<std::ptrdiff_t>(i + 2));
    ASSERT_EQ(around, showing) << "showing " << shown;
  }
  EXPECT_EQ(shown, kShowings);
  EXPECT_EQ(open_events(), static_cast<std::size_t>(kShowings));
}

}  // namespace
}  // namespace olvex::lib
