/*
 * Covers the small JSON file through which a client finds a running bridge and its secret. The
 * tests follow it from choosing its path, through writing it with owner-only permissions and
 * reading it back, to removing it. Reading must refuse anything incomplete or out of range. The
 * last test makes each file operation of a write fail in turn, to show that a reader finds either
 * the old or the new text and no temporary file stays behind.
 */
#include "shell/bridge/bridge_descriptor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "shell/bridge/../shell_test_app.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell::bridge {
namespace {

namespace fs = std::filesystem;

TEST(BridgeDescriptorTest, LivesInThePrivateRuntimeFolderWhenThereIsOne) {
  platform::MapEnvironment env;
  env.set("HOME", "/home/u");
  env.set("XDG_DATA_HOME", "/home/u/data");
  const platform::AppPaths paths(env, "/opt/olvex/olvex");

  // Set after the paths were built, so descriptor_path has to take it from the environment it is
  // given.
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(descriptor_path(env, paths).value(), fs::path("/run/user/1000/Olvex/bridge.json"));
  // An empty or a relative value counts as no runtime folder, and the data folder is used instead.
  for (const char* unusable : {"", "relative/run"}) {
    env.set("XDG_RUNTIME_DIR", unusable);
    EXPECT_EQ(descriptor_path(env, paths).value(), fs::path("/home/u/data/Olvex/bridge.json")) << unusable;
  }
}

TEST(BridgeDescriptorTest, IsWrittenForTheUserAloneAndNamesTheBridge) {
  shell::test::TempDir dir;
  auto runtime = shell::test::make_runtime();
  // A fixed secret of 64 characters makes the expected file text below predictable; the port is
  // still read from the bridge.
  auto bridge = Bridge::start(*runtime, BridgeHost{}, BridgeOptions{}, Secret::from_text(std::string(64, 'a')));
  ASSERT_TRUE(bridge);
  // The test does not create run/Olvex itself; writing the descriptor has to.
  const fs::path path = dir.path() / "run" / "Olvex" / "bridge.json";
  ASSERT_TRUE(write_descriptor(path, descriptor_text(**bridge, 4242)));

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto text = utils::read_file(path);
  ASSERT_TRUE(text);
  const std::string port = std::to_string((*bridge)->port());
  EXPECT_EQ(*text, "{\"origin\":\"http://127.0.0.1:" + port + "\",\"socket\":\"ws://127.0.0.1:" + port +
                       "/__olvex/bridge\",\"port\":" + port + ",\"secret\":\"" + std::string(64, 'a') +
                       "\",\"pid\":4242}");

  // What a client reads back.
  auto read = read_descriptor(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->port, (*bridge)->port());
  EXPECT_EQ(read->secret, std::string(64, 'a'));
  EXPECT_EQ(read->pid, 4242);

  // Rewritten in place, still the user's alone; nothing else is left in the folder.
  ASSERT_TRUE(write_descriptor(path, "{}"));
  EXPECT_EQ(utils::read_file(path).value(), "{}");
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Counts the folder's entries: the one left is the descriptor.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

  remove_descriptor(path);
  EXPECT_FALSE(fs::exists(path));
  (*bridge)->stop();
}

TEST(BridgeDescriptorTest, ReadingRefusesWhatIsNoDescriptor) {
  shell::test::TempDir dir;
  const fs::path path = dir.path() / "bridge.json";
  EXPECT_FALSE(read_descriptor(path));  // missing
  // Besides broken JSON and a non-object, each object has one fault: port 0, a port above 65535, a
  // secret that is missing or a number, no pid, or a port given as text.
  for (const char* text : {"", "not json", "[]", R"({"port":0,"secret":"s","pid":1})",
                           R"({"port":70000,"secret":"s","pid":1})", R"({"port":80,"pid":1})",
                           R"({"port":80,"secret":5,"pid":1})", R"({"port":80,"secret":"s"})",
                           R"({"port":"80","secret":"s","pid":1})"}) {
    ASSERT_TRUE(write_descriptor(path, text));
    EXPECT_FALSE(read_descriptor(path)) << text;
  }
}

TEST(BridgeDescriptorTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  shell::test::TempDir dir;
  const fs::path path = dir.path() / "bridge.json";
  ASSERT_TRUE(write_descriptor(path, "old"));
  // Steps are counted from 1, so a fault at step 0 never comes. This run succeeds and just counts
  // the file operations of one write.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(write_descriptor(path, "new", counting));
  const std::size_t steps = counting.steps();
  ASSERT_GT(steps, 3u);
  // Fails each operation once. The old text is put back first, so that every round starts from the
  // same state.
  for (std::size_t step = 1; step <= steps; ++step) {
    ASSERT_TRUE(write_descriptor(path, "old"));
    utils::StepFaultFileOps faulty(step, utils::StepFaultFileOps::Mode::Fail);
    const auto written = write_descriptor(path, "newer", faulty);
    const std::string now = utils::read_file(path).value();
    if (written) {
      EXPECT_EQ(now, "newer") << step;
    } else {
      // Only a failed folder sync after the rename may report failure with the new content.
      EXPECT_TRUE(now == "old" || now == "newer") << step;
      // The rename has then already happened, so the failure has to name the folder sync; any
      // other error here would mean the file was replaced too early.
      if (now == "newer") {
        EXPECT_NE(written.error().find("cannot sync " + dir.path().string()), std::string::npos);
      }
    }
    // A temporary file left by the failed step would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << step;
  }
}

}  // namespace
}  // namespace olvex::shell::bridge
