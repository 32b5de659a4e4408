// A command whose file work waits (here on a game log that is a FIFO nobody writes yet) holds
// up no other call of the same `olvex host`: the later call is answered first, and the waiting
// one once its file gives its bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;

TEST(BlockingFileWorkHostTest, AGameLogThatWaitsHoldsUpNoLaterCall) {
  test::HostDriver host;
  const fs::path log = fs::path(host.home().environment().at("XDG_STATE_HOME")) / "Olvex" / "logs" / "game" /
                       "game_log_1718000000.log";
  fs::create_directories(log.parent_path());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);

  const std::uint64_t reading = host.send("retrieve_game_log", json::Value::object({{"launchingId", 1718000000}}));
  // The read has begun once the launcher has the FIFO open for reading: only then does an open
  // for writing that does not wait succeed.
  int writer = -1;
  ASSERT_TRUE(test::eventually([&] {
    writer = ::open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  }));

  const std::uint64_t later =
      host.send("extract_filename", json::Value::object({{"pathStr", "a/b.txt"}, {"withExt", true}}));
  const auto answered = host.answer(json::Value(later));
  // Before anything else can fail, the FIFO gives the waiting read its lines and its end.
  const std::string lines = "first\nsecond\n";
  const bool fed = ::write(writer, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  ::close(writer);
  ASSERT_TRUE(answered) << "the later call waited for the game log";
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(json::to_compact_string(answered->value), R"("b.txt")");

  ASSERT_TRUE(fed);
  const auto log_lines = host.answer(json::Value(reading));
  ASSERT_TRUE(log_lines);
  EXPECT_TRUE(log_lines->ok);
  EXPECT_EQ(json::to_compact_string(log_lines->value), R"(["first","second"])");
}

}  // namespace
}  // namespace olvex::lib
