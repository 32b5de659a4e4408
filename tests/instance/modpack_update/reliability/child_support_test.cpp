// The pieces the kill and full-disk tests stand on, tried on plain writers first: a process
// killed by its own FileOps at every step of the launcher's atomic writer, and the small
// tmpfs that runs a program on a really full disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_run.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/kill_at_step_file_ops.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Forks a child that writes the record through a FileOps killing it at `step`; answers how the
// child ended (the signal, or 1000 + its exit code) and the steps it counted when it lived.
int write_in_child(const fs::path& record, const std::string& bytes, std::size_t step, std::size_t* steps) {
  return test::run_killed_at(
      step, [&](utils::FileOps& ops) { return static_cast<bool>(utils::write_file_atomically(record, bytes, ops)); },
      steps);
}

TEST(KillAtStepFileOpsTest, AnAtomicWriteKilledAtEveryStepLeavesTheOldFileOrTheNew) {
  test::TempDir dir("olvex-kill");
  const fs::path record = dir / "record.json";
  const std::string old_text = "old";
  const std::string new_text(5000, 'n');
  std::ofstream(record) << old_text;
  std::size_t steps = 0;
  ASSERT_EQ(write_in_child(record, new_text, 0, &steps), 1000);
  ASSERT_EQ(read(record), new_text);
  ASSERT_GT(steps, 3U);
  bool saw_old = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    std::ofstream(record, std::ios::trunc) << old_text;
    EXPECT_EQ(write_in_child(record, new_text, step, nullptr), SIGKILL);
    const std::string seen = read(record);
    EXPECT_TRUE(seen == old_text || seen == new_text) << seen.size() << " bytes";
    saw_old = saw_old || seen == old_text;
  }
  EXPECT_TRUE(saw_old);
}

TEST(ChildRunTest, TellsAnExitFromAKillAndATimeOut) {
  const auto exited = test::run_child({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_EQ(exited.signal, 0);
  EXPECT_NE(exited.output.find("out"), std::string::npos);
  EXPECT_NE(exited.output.find("err"), std::string::npos);
  const auto killed = test::run_child({"/bin/sh", "-c", "kill -9 $$"});
  EXPECT_EQ(killed.signal, SIGKILL);
  const auto stalled = test::run_child({"/bin/sleep", "30"}, {}, std::chrono::milliseconds(200));
  EXPECT_TRUE(stalled.timed_out);
  EXPECT_EQ(stalled.signal, SIGKILL);
}

TEST(SmallTmpfsTest, AProgramInsideMeetsAFullDiskAndItsFilesComeOut) {
  if (const auto why = test::small_tmpfs_unavailable()) GTEST_SKIP() << "no small tmpfs here: " << *why;
  test::TempDir dir("olvex-tmpfs");
  for (const char* name : {"m", "seed", "out"}) fs::create_directories(dir / name);
  std::ofstream(dir / "seed" / "kept.txt") << "seeded";
  const auto end = test::run_child(test::in_small_tmpfs(dir / "m", 64, dir / "seed", dir / "out",
                                                        {"/bin/sh", "-c", "head -c 200000 /dev/zero > \"$0/big\"",
                                                         (dir / "m").string()}));
  EXPECT_NE(end.exit_code, 0) << "a 200 KB file fitted in 64 KiB";
  EXPECT_NE(end.output.find("No space left"), std::string::npos) << end.output;
  EXPECT_EQ(read(dir / "out" / "kept.txt"), "seeded");
  EXPECT_LE(fs::file_size(dir / "out" / "big"), 64U * 1024U);
  EXPECT_TRUE(fs::is_empty(dir / "m")) << "the tmpfs was mounted outside its namespace";
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability

namespace olvex::instance::modpack_update::reliability {
namespace {

TEST(HookedFileOpsTest, TheHookSeesEachStepWithItsFileAndMayFailIt) {
  test::TempDir dir("olvex-hook");
  const fs::path record = dir / "record.json";
  std::vector<std::string> seen;
  test::HookedFileOps ops([&](const test::FileStep& step) -> std::optional<int> {
    seen.push_back(std::to_string(step.number) + " " + step.path.filename().string());
    if (step.kind == test::FileStep::Kind::Sync) return ENOSPC;
    return std::nullopt;
  });
  auto written = utils::write_file_atomically(record, "new", ops);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().raw_os_error(), ENOSPC);
  EXPECT_FALSE(fs::exists(record));
  ASSERT_GE(seen.size(), 3U);
  // The write and its flush name the temporary file they went to.
  EXPECT_NE(seen[1].find(".record.json."), std::string::npos) << seen[1];
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the temporary file was left";
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
