// The `olvex host` conversation holds its reader back while the main thread has not taken the
// requests read so far: a script that writes faster than the launcher answers cannot pile its
// requests up in the launcher's memory, and every request is still answered.

#include "shell/bridge/host_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge/../shell_test_app.hpp"

namespace olvex::shell::bridge {
namespace {

struct Lines {
  std::mutex mutex;
  std::vector<std::string> written;
  std::size_t answers() {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const std::string& line : written) n += line.starts_with(R"({"id":)") ? 1 : 0;
    return n;
  }
};

constexpr std::size_t kBound = 1000;

std::string request(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"no_such_command","args":{"pad":")" + std::string(300, 'x') +
         R"("}})";
}

TEST(HostSessionTest, TheReaderWaitsWhileTheMainThreadHoldsTheBoundsWorthOfRequests) {
  test::TestShell shell;
  App app = shell.build();
  auto lines = std::make_shared<Lines>();
  auto session = HostSession::create(
      app.handle(),
      [lines](std::string_view line) {
        std::lock_guard lock(lines->mutex);
        lines->written.emplace_back(line);
      },
      kBound);
  constexpr int kRequests = 20;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 1; i <= kRequests; ++i) session->on_line(request(i));
    done = true;
  });
  // The main thread takes the queue only once the reader waits (or has read everything): without
  // the bound the reader would queue all twenty requests first.
  while (!done) {
    if (session->holding_back()) {
      app.handle().run_pending_main_work();
    } else {
      std::this_thread::yield();
    }
  }
  reader.join();
  app.handle().run_pending_main_work();
  EXPECT_LE(session->peak_queued_bytes(), kBound);
  EXPECT_GE(session->peak_queued_bytes(), request(1).size());
  EXPECT_TRUE(test::eventually([&] { return lines->answers() == kRequests; })) << lines->answers();
  session->unsubscribe();
}

// The dispatcher gives the allocator's free pages back after a large request's arguments are
// decoded; it knows the request is large from the length of the line it was read from.
TEST(HostSessionTest, ACallCarriesTheLengthOfTheLineItWasReadFrom) {
  test::TestShell shell;
  std::atomic<std::size_t> seen{0};
  Builder builder;
  builder.invoke_handler([&](AppHandle&, Invocation& call, Responder& responder) {
    seen = call.payload_text_bytes;
    responder.respond(InvokeAnswer::success(json::Value()));
    return true;
  });
  App app = shell.build(builder);
  auto session = HostSession::create(app.handle(), [](std::string_view) {}, kBound);
  const std::string line = R"({"id":1,"cmd":"get_transient_task","args":{"taskId":1,"pad":")" + std::string(600, 'x') + R"("}})";
  session->on_line(line);
  EXPECT_TRUE(test::eventually([&] {
    app.handle().run_pending_main_work();
    return seen.load() != 0;
  }));
  EXPECT_EQ(seen.load(), line.size());
  session->unsubscribe();
}

TEST(HostSessionTest, AHeldBackReaderIsLetGoWhenTheMainThreadIsGone) {
  test::TestShell shell;
  App app = shell.build();
  auto session = HostSession::create(app.handle(), [](std::string_view) {}, kBound);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 1; i <= 10; ++i) session->on_line(request(i));
    done = true;
  });
  ASSERT_TRUE(test::eventually([&] { return session->holding_back(); }));
  EXPECT_FALSE(done);
  // Nobody runs the main thread's queue any more: the front door lets the reader go.
  session->stop_holding_back();
  reader.join();
  EXPECT_TRUE(done);
  session->unsubscribe();
}

}  // namespace
}  // namespace olvex::shell::bridge
