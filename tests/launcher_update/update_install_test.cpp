// Staging a downloaded update against its digest, killed at every file step, and the
// installation of both builds without the application around it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "launcher_update/update_install.hpp"
#include "launcher_update/update_script.hpp"
#include "launcher_update/update_staging.hpp"
#include "update_processes.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/http/test_server.hpp"
#include "support/kill_at_step_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_update {
namespace {

namespace fs = std::filesystem;

using test_support::read;
using test_support::reap;
using test_support::StandIn;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

fs::path part_of(const fs::path& target) { return fs::path(target).concat(".part"); }

TEST(UpdateStagingTest, OnlyAVerifiedExecutableCopyGetsTheName) {
  test::TempDir dir;
  const std::string bytes = test::http::pattern_bytes(3 << 20);
  const fs::path source = dir.path() / "olvex-linux-x86_64";
  ASSERT_TRUE(utils::write_file_atomically(source, bytes));
  const fs::path target = dir.path() / "olvex.olvex-update-new";

  ASSERT_TRUE(stage_update_file(source, target, test::sha256_hex(bytes)));
  EXPECT_EQ(read(target), bytes);
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_FALSE(fs::exists(part_of(target)));

  // A tampered file, or a digest in capitals, leaves nothing; an earlier verified copy stays.
  const fs::path other = dir.path() / "other.new";
  std::string upper = test::sha256_hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& expected : {test::sha256_hex(bytes + "x"), upper}) {
    auto refused = stage_update_file(source, other, expected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fault, StageFault::DigestMismatch);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(part_of(other)));
  }

  // A FIFO in the file's place is never read (nor waited on); a folder or nothing is no file.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& unusable : {fifo, dir.path(), dir.path() / "missing"}) {
    auto refused = stage_update_file(unusable, other, test::sha256_hex(""));
    ASSERT_FALSE(refused) << unusable;
    EXPECT_EQ(refused.error().fault, StageFault::Unreadable);
    EXPECT_FALSE(fs::exists(other));
  }
}

TEST(UpdateStagingTest, KilledAtEveryStepTheNameHoldsNothingOrTheVerifiedCopy) {
  test::TempDir dir;
  const std::string bytes = test::http::pattern_bytes((2 << 20) + 123);
  const fs::path source = dir.path() / "download";
  ASSERT_TRUE(utils::write_file_atomically(source, bytes));
  const fs::path target = dir.path() / "olvex.olvex-update-new";
  const std::string digest = test::sha256_hex(bytes);
  const auto work = [&](utils::FileOps& ops) { return static_cast<bool>(stage_update_file(source, target, digest, ops)); };

  std::size_t steps = 0;
  ASSERT_EQ(test::run_killed_at(0, work, &steps), 1000);
  ASSERT_GE(steps, 6u);  // remove, create, writes, mode, sync, close, rename, folder sync
  for (std::size_t step = 1; step <= steps; ++step) {
    fs::remove(target);
    EXPECT_EQ(test::run_killed_at(step, work), SIGKILL) << step;
    if (fs::exists(target)) {
      EXPECT_EQ(read(target), bytes) << "killed at " << step;
      EXPECT_EQ(mode_of(target), 0755u) << "killed at " << step;
    }
    // The next run replaces what the kill left.
    ASSERT_TRUE(stage_update_file(source, target, digest)) << step;
    EXPECT_EQ(read(target), bytes);
    EXPECT_FALSE(fs::exists(part_of(target))) << step;
  }
}

struct InstallFolder {
  test::TempDir dir{"olvex-install"};
  fs::path cache = dir.path() / "cache";
  fs::path downloads = dir.path() / "Download";
  fs::path exe = dir.path() / "portable" / "olvex";
  fs::path marker = dir.path() / "started";
  std::string update = "#!/bin/sh\n: > '" + marker.string() + "'\n";

  InstallFolder() {
    fs::create_directories(cache);
    fs::create_directories(downloads);
    fs::create_directories(exe.parent_path());
    EXPECT_TRUE(utils::write_file_atomically(exe, "old launcher"));
    EXPECT_TRUE(utils::write_file_atomically(downloads / "olvex-linux-x86_64", update));
  }
  InstallPlan plan(bool portable, bool restart, long pid) const {
    InstallPlan p;
    p.downloaded = downloads / "olvex-linux-x86_64";
    p.executable = exe;
    p.app_cache_dir = cache;
    p.is_portable = portable;
    p.restart = restart;
    p.pid = pid;
    p.sha256 = test::sha256_hex(update);
    return p;
  }
};

TEST(UpdateInstallTest, RefusalsStartNothingAndLeaveNoCopy) {
  InstallFolder f;
  const fs::path new_file = fs::path(f.exe).concat(kNewFileSuffix.data());
  InstallPlan folder = f.plan(true, true, 1);
  folder.downloaded = f.downloads;
  InstallPlan missing = f.plan(true, true, 1);
  missing.downloaded = f.downloads / "none";
  InstallPlan no_digest = f.plan(true, true, 1);
  no_digest.sha256.reset();
  InstallPlan tampered = f.plan(true, true, 1);
  tampered.sha256 = test::sha256_hex("something else");
  InstallPlan installer_missing = f.plan(false, false, 1);
  installer_missing.downloaded = f.downloads / "none";
  for (const InstallPlan* plan : {&folder, &missing, &no_digest, &tampered, &installer_missing}) {
    auto answer = run_install(*plan);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "FETCH_ERROR");
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(f.cache / kUpdateScriptName));
    EXPECT_FALSE(fs::exists(f.cache / kInstallerFolderName));
  }
  // The installer build without a restart keeps its file and starts nothing.
  auto kept = run_install(f.plan(false, false, 1));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_TRUE(fs::exists(f.downloads / "olvex-linux-x86_64"));
  // The script cannot be written: the copy goes again and the error is the system's.
  InstallPlan no_cache = f.plan(true, false, 1);
  no_cache.app_cache_dir = f.dir.path() / "no such folder";
  auto unwritable = run_install(no_cache);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(new_file));
}

TEST(UpdateInstallTest, PortableBuildSwapsTheVerifiedCopyOnceTheLauncherHasEnded) {
  InstallFolder f;
  StandIn launcher;
  auto started = run_install(f.plan(true, true, launcher.pid()));
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(*started);
  EXPECT_EQ(read(f.cache / kUpdateScriptName), update_shell_script());
  EXPECT_EQ(read(fs::path(f.exe).concat(kNewFileSuffix.data())), f.update);
  // The download stays where it was: only the copy runs.
  EXPECT_EQ(read(f.downloads / "olvex-linux-x86_64"), f.update);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read(f.exe), "old launcher");
  launcher.end();
  EXPECT_EQ(reap(**started), 0) << read(f.cache / kUpdateLogName);
  EXPECT_EQ(read(f.exe), f.update);
  EXPECT_TRUE(test::eventually([&] { return fs::exists(f.marker); }, std::chrono::seconds(10)));
}

TEST(UpdateInstallTest, InstallerBuildStartsItsCopyFromAPrivateFolder) {
  InstallFolder f;
  auto started = run_install(f.plan(false, true, 1));
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(*started);
  EXPECT_EQ(reap(**started), 0);
  EXPECT_TRUE(fs::exists(f.marker));
  EXPECT_EQ(mode_of(f.cache / kInstallerFolderName), 0700u);
  EXPECT_EQ(read(f.cache / kInstallerFolderName / "olvex-linux-x86_64"), f.update);
  EXPECT_EQ(read(f.exe), "old launcher");
}

}  // namespace
}  // namespace olvex::launcher_update
