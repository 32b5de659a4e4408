/*
 * Checks how paths, addresses and reveal requests become an xdg-open command, and when a reveal
 * goes to the file manager instead. Most tests use a spawner that only records, so they compare
 * whole argument vectors and start no program. Reveals are tried without a bus, where the folder
 * is opened, and on a private bus with a file manager that answers, is absent or stays silent. The
 * last test runs the real spawner with a small shell script.
 */
#include "platform/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/environment.hpp"
#include "support/session_bus.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Records each argument vector and reports success, so the tests see the exact words a program
// would get while nothing is started.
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
  // A session without a bus: every reveal falls back to the folder.
  MapEnvironment no_bus;
  std::shared_ptr<FakeSpawner> spawner = std::make_shared<FakeSpawner>();
  // Has to stay declared below spawner and no_bus: members are initialised in the order of their
  // declaration, and the file manager is given the address of no_bus.
  Opener opener{spawner, std::make_shared<BusFileManager>(&no_bus)};
  fs::path cwd = fs::current_path();
};

TEST_F(OpenerTest, PassesPathsAsAbsolutePathsSoNoneReadsAsAnOption) {
  ASSERT_TRUE(opener.open_path("/home/u/.minecraft/mods"));
  ASSERT_TRUE(opener.open_path("-rf"));
  ASSERT_TRUE(opener.open_path("logs/../--help"));
  ASSERT_TRUE(opener.open_path("name with spaces; $(rm)"));
  // Relative names are joined to the current folder, so -rf arrives with a leading slash and
  // cannot be taken for an option. The dot-dot is folded away on the same path, and the name with
  // spaces and $(rm) stays one argument because no shell reads it.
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
  // A scheme has to start with a letter and be followed by a colon: 1http starts with a digit, ht
  // tp holds a space, :nothing has an empty scheme, and -x:y would read as an option. The last
  // address is built with its length, 11, because a plain literal would end at the zero byte.
  for (const std::string& url : std::vector<std::string>{"", "--help", "-x:y", "example.invalid/path", ":nothing",
                                "1http://x", "ht tp://x", std::string("https://a\0b", 11)}) {
    EXPECT_FALSE(opener.open_url(url)) << url;
  }
  EXPECT_EQ(spawner->calls,
            (std::vector<Argv>{{"xdg-open", "https://example.invalid/a?b=c&d"},
                               {"xdg-open", "mailto:someone@example.invalid"}}));
}

TEST_F(OpenerTest, RevealOpensTheParentFolder) {
  // The ending slash does not count as a level of its own: /data/Olvex/logs/ opens /data/Olvex,
  // not the logs folder. The name -x is made absolute first, so its parent is the current folder.
  ASSERT_TRUE(opener.reveal_in_folder("/data/Olvex/olvex.conf.json"));
  ASSERT_TRUE(opener.reveal_in_folder("/data/Olvex/logs/"));
  ASSERT_TRUE(opener.reveal_in_folder("-x"));
  EXPECT_EQ(spawner->calls, (std::vector<Argv>{{"xdg-open", "/data/Olvex"},
                                               {"xdg-open", "/data/Olvex"},
                                               {"xdg-open", cwd.string()}}));
}

// The file manager of a private session bus: it is asked first, and only when it does not take
// the file (none on the bus, or one that never answers) is the folder opened.
TEST(OpenerRevealTest, AsksTheFileManagerOnTheSessionBusAndFallsBackToTheFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> services;  // fake_desktop_bus flags; empty: no file manager on the bus
    bool shown_by_file_manager;
  };
  const Case cases[] = {
      {"a file manager answers", {"--file-manager"}, true},
      {"nobody owns the name", {}, false},
      {"the file manager never answers", {"--file-manager", "--silent"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.error();
    if (!c.services.empty()) ASSERT_TRUE(bus.start_services(c.services)) << bus.error();
    MapEnvironment env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    auto spawner = std::make_shared<FakeSpawner>();
    Opener opener(spawner, std::make_shared<BusFileManager>(&env));

    ASSERT_TRUE(opener.reveal_in_folder("/data/Olvex/a b#%\xc3\xa9.json"));
    // Just one of the two ways is taken: a file manager that answered leaves the spawner unused.
    if (c.shown_by_file_manager) {
      EXPECT_TRUE(spawner->calls.empty());
    } else {
      EXPECT_EQ(spawner->calls, (std::vector<Argv>{{"xdg-open", "/data/Olvex"}}));
    }
    const auto calls = bus.calls();
    // Without an owner for the name no service gets the call. The silent file manager did get it,
    // so that case shows one recorded call and an opened folder as well.
    if (c.services.empty()) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].find("method")->as_string(), "ShowItems");
    // The path is encoded byte by byte with the slashes kept: the space becomes %20, # becomes
    // %23, % becomes %25, and the two UTF-8 bytes of the accented letter become %C3%A9.
    EXPECT_EQ(json::to_compact_string(*calls[0].find("uris")), R"(["file:///data/Olvex/a%20b%23%25%C3%A9.json"])");
    EXPECT_EQ(calls[0].find("startup")->as_string(), "");
  }
}

TEST_F(OpenerTest, RefusesEmptyInput) {
  EXPECT_FALSE(opener.open_path(""));
  EXPECT_FALSE(opener.reveal_in_folder(""));
  // The length of 3 keeps the zero byte in the string. As a program argument it would end there
  // and name the file a.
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
  // The report's path is the script's $0. The script writes beside it and then renames, so once
  // the file exists it holds all three lines, and the loop below can go by its existence alone.
  ASSERT_TRUE(spawner.spawn_detached(
      {"sh", "-c", "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
       "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0.part\" && mv \"$0.part\" \"$0\"",
       report.string()}));
  // The spawner does not wait for the script, so the test looks every 10 ms, 500 times at most,
  // about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(report); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/dev/null\n/dev/null\n/dev/null\n");

  // A program that cannot be found is reported by the call itself, with its name in the message,
  // although the spawner does not wait for the programs it starts.
  const auto missing = spawner.spawn_detached({"olvex-no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("olvex-no-such-program-here"), std::string::npos);
  EXPECT_FALSE(spawner.spawn_detached({}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace olvex::platform
