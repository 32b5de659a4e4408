#include "platform/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

class FakeSpawner final : public Spawner {
 public:
  utils::Result<void, std::string> spawn_detached(const Argv& argv) override {
    calls.push_back(argv);
    return utils::ok;
  }
  std::vector<Argv> calls;
};

class OpenerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSpawner> spawner = std::make_shared<FakeSpawner>();
  Opener opener{spawner};
  fs::path cwd = fs::current_path();
};

TEST_F(OpenerTest, PassesPathsAsAbsolutePathsSoNoneReadsAsAnOption) {
  ASSERT_TRUE(opener.open_path("/home/u/.minecraft/mods"));
  ASSERT_TRUE(opener.open_path("-rf"));
  ASSERT_TRUE(opener.open_path("logs/../--help"));
  ASSERT_TRUE(opener.open_path("name with spaces; $(rm)"));
  EXPECT_EQ(spawner->calls, (std::vector<Argv>{
                                {"xdg-open", "/home/u/.minecraft/mods"},
                                {"xdg-open", (cwd / "-rf").string()},
                                {"xdg-open", (cwd / "--help").string()},
                                {"xdg-open", (cwd / "name with spaces; $(rm)").string()},
                            }));
}

TEST_F(OpenerTest, OpensOnlyAddressesWithAScheme) {
  ASSERT_TRUE(opener.open_url("https://example.invalid/a?b=c&d"));
  ASSERT_TRUE(opener.open_url("mailto:someone@example.invalid"));
  for (const std::string& url : std::vector<std::string>{"", "--help", "-x:y", "example.invalid/path", ":nothing",
                                "1http://x", "ht tp://x", std::string("https://a\0b", 11)}) {
    EXPECT_FALSE(opener.open_url(url)) << url;
  }
  EXPECT_EQ(spawner->calls,
            (std::vector<Argv>{{"xdg-open", "https://example.invalid/a?b=c&d"},
                               {"xdg-open", "mailto:someone@example.invalid"}}));
}

TEST_F(OpenerTest, RevealOpensTheParentFolder) {
  ASSERT_TRUE(opener.reveal_in_folder("/data/Olvex/olvex.conf.json"));
  ASSERT_TRUE(opener.reveal_in_folder("/data/Olvex/logs/"));
  ASSERT_TRUE(opener.reveal_in_folder("-x"));
  EXPECT_EQ(spawner->calls, (std::vector<Argv>{{"xdg-open", "/data/Olvex"},
                                               {"xdg-open", "/data/Olvex"},
                                               {"xdg-open", cwd.string()}}));
}

TEST_F(OpenerTest, RefusesEmptyInput) {
  EXPECT_FALSE(opener.open_path(""));
  EXPECT_FALSE(opener.reveal_in_folder(""));
  EXPECT_FALSE(opener.open_path(std::string("a\0b", 3)));
  EXPECT_TRUE(spawner->calls.empty());
}

// The real spawner, with harmless programs instead of xdg-open.
TEST(PosixSpawner, StartsWithoutWaitingAndWithStreamsOnDevNull) {
  char pattern[] = "/tmp/olvex-spawn-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path report = dir / "fds";

  PosixSpawner spawner;
  ASSERT_TRUE(spawner.spawn_detached(
      {"sh", "-c", "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
       "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0.part\" && mv \"$0.part\" \"$0\"",
       report.string()}));
  for (int i = 0; i < 500 && !fs::exists(report); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/dev/null\n/dev/null\n/dev/null\n");

  const auto missing = spawner.spawn_detached({"olvex-no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("olvex-no-such-program-here"), std::string::npos);
  EXPECT_FALSE(spawner.spawn_detached({}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace olvex::platform
