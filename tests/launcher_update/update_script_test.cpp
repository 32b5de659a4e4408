// The update script run for real in a temporary folder, with a `sleep` process standing in for
// the launcher, and killed at each of its file commands; the PowerShell script and its command
// line as text.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "launcher_update/update_script.hpp"
#include "update_processes.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_update {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0755)) {
  ASSERT_TRUE(utils::write_file_atomically(path, bytes));
  fs::permissions(path, mode);
}

using test_support::read;
using test_support::reap;
using test_support::StandIn;

struct ScriptFolder {
  test::TempDir dir{"olvex-update-script"};
  fs::path script = dir.path() / "update.sh";
  fs::path exe = dir.path() / "launcher dir [1]" / "-olvex";
  fs::path new_file = fs::path(exe).concat(kNewFileSuffix.data());
  fs::path backup = fs::path(exe).concat(kBackupSuffix.data());
  fs::path log = dir.path() / "update.log";

  ScriptFolder() {
    fs::create_directories(exe.parent_path());
    write(script, std::string(update_shell_script()), fs::perms(0644));
    write(exe, "old launcher");
    write(new_file, "new launcher");
  }
  long start(long launcher, bool restart) {
    auto started = start_detached(update_shell_arguments(script.string(), launcher, new_file.string(), exe.string(),
                                                         restart),
                                  log.string());
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return started ? *started : -1;
  }
};

TEST(UpdateScriptTest, FixedAsciiWithLineFeeds) {
  for (std::string_view text : {update_shell_script(), update_powershell_script()}) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (char c : text) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << static_cast<int>(c);
    }
  }
  EXPECT_EQ(update_shell_arguments("/c/update.sh", 42, "/a/b.new", "/a/b", true),
            (std::vector<std::string>{"/bin/sh", "/c/update.sh", "42", "/a/b.new", "/a/b", "1"}));
}

TEST(UpdateScriptTest, WaitsForTheLauncherSwapsAndStartsTheNewExecutable) {
  ScriptFolder f;
  StandIn launcher;
  const fs::path marker = f.dir.path() / "started";
  write(f.new_file, "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n");
  write(f.backup, "left by an earlier run");
  const long script = f.start(launcher.pid(), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(read(f.exe), "old launcher") << "replaced while the launcher ran";
  EXPECT_EQ(reap(script, std::chrono::seconds(0)), -1);
  launcher.end();
  EXPECT_EQ(reap(script), 0) << read(f.log);
  EXPECT_EQ(read(f.exe).substr(0, 9), "#!/bin/sh");
  EXPECT_FALSE(fs::exists(f.new_file));
  EXPECT_FALSE(fs::exists(f.backup));
  // Started without arguments.
  ASSERT_TRUE(test::eventually([&] { return read(marker) == "0\n"; }, std::chrono::seconds(10))) << read(marker);
}

TEST(UpdateScriptTest, WithoutRestartNothingStartsAndAMissingExecutableIsStillPutInPlace) {
  ScriptFolder f;
  const fs::path marker = f.dir.path() / "started";
  write(f.new_file, "#!/bin/sh\n: > '" + marker.string() + "'\n");
  fs::remove(f.exe);
  StandIn launcher;
  const long script = f.start(launcher.pid(), false);
  launcher.end();
  EXPECT_EQ(reap(script), 0) << read(f.log);
  EXPECT_EQ(read(f.exe).substr(0, 9), "#!/bin/sh");
  EXPECT_FALSE(fs::exists(f.backup));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
}

// Wrappers for the file commands, found first on PATH: each counts its call in `count` and, at
// call STOP_AT, marks `stopped` and waits to be killed; FAIL_MV makes the first mv remove the
// executable and fail, as if the disk had gone away under it.
void write_wrappers(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* name : {"ln", "mv", "rm", "cp"}) {
    std::string real;
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(std::string(dir) + name)) {
        real = std::string(dir) + name;
        break;
      }
    }
    ASSERT_FALSE(real.empty()) << name;
    write(folder / name,
          "#!/bin/sh\n"
          "n=$(( $(cat \"$WRAP/count\" 2>/dev/null || echo 0) + 1 ))\n"
          "echo \"$n\" > \"$WRAP/count\"\n"
          "if [ \"$n\" = \"$STOP_AT\" ]; then : > \"$WRAP/stopped\"; while :; do sleep 1; done; fi\n"
          "if [ " + std::string(name) + " = mv ] && [ -n \"$FAIL_MV\" ] && [ ! -e \"$WRAP/failed\" ]; then\n"
          "  : > \"$WRAP/failed\"; " + real.substr(0, real.size() - 2) + "rm -f -- \"$FAIL_MV\"; exit 1\n"
          "fi\n"
          "exec " + real + " \"$@\"\n");
  }
}

TEST(UpdateScriptTest, KilledAtEveryFileCommandTheExecutableIsOldOrNewAndTheNextRunFinishes) {
  ScriptFolder f;
  const fs::path wrap = f.dir.path() / "wrap";
  write_wrappers(wrap);
  const std::string path = wrap.string() + ":" + std::getenv("PATH");
  const auto run = [&](const std::string& stop_at) {
    test::ScopedEnvironment env({{"PATH", path}, {"WRAP", wrap.string()}, {"STOP_AT", stop_at}});
    fs::remove(wrap / "count");
    fs::remove(wrap / "stopped");
    StandIn launcher;
    const long script = f.start(launcher.pid(), false);
    launcher.end();
    return script;
  };
  // A run that stops nowhere counts the steps (an old backup makes it remove one first).
  write(f.backup, "old backup");
  ASSERT_EQ(reap(run("0")), 0) << read(f.log);
  const int steps = std::stoi(read(wrap / "count"));
  EXPECT_EQ(steps, 4);  // rm, ln, mv, rm

  for (int stop = 1; stop <= steps; ++stop) {
    write(f.exe, "old launcher");
    write(f.new_file, "new launcher");
    write(f.backup, "old backup");
    const long script = run(std::to_string(stop));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(wrap / "stopped"); }, std::chrono::seconds(30))) << stop;
    ::kill(-static_cast<pid_t>(script), SIGKILL);
    EXPECT_EQ(reap(script), 128 + SIGKILL);
    const std::string now = read(f.exe);
    EXPECT_TRUE(now == "old launcher" || now == "new launcher") << "stopped at " << stop << ": " << now;
    struct stat st {};
    ASSERT_EQ(::stat(f.exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The next installation stages its file again; its script tidies what the kill left.
    write(f.new_file, "new launcher");
    ASSERT_EQ(reap(run("0")), 0) << "after a stop at " << stop << ": " << read(f.log);
    EXPECT_EQ(read(f.exe), "new launcher");
    EXPECT_FALSE(fs::exists(f.backup));
    EXPECT_FALSE(fs::exists(f.new_file));
  }
}

TEST(UpdateScriptTest, AFailedMovePutsTheBackupBackAndRemovesTheNewFile) {
  ScriptFolder f;
  const fs::path wrap = f.dir.path() / "wrap";
  write_wrappers(wrap);
  test::ScopedEnvironment env({{"PATH", wrap.string() + ":" + std::getenv("PATH")},
                               {"WRAP", wrap.string()},
                               {"STOP_AT", "0"},
                               {"FAIL_MV", f.exe.string()}});
  StandIn launcher;
  const long script = f.start(launcher.pid(), true);
  launcher.end();
  EXPECT_EQ(reap(script), 1);
  EXPECT_EQ(read(f.exe), "old launcher");
  EXPECT_FALSE(fs::exists(f.new_file));
  EXPECT_NE(read(f.log).find("olvex update failed: cannot move the new executable into place"), std::string::npos)
      << read(f.log);
}

TEST(PowerShellScriptTest, StepsAndCommandLineAsTheDesignHasThem) {
  const std::string_view text = update_powershell_script();
  for (const char* line : {
           "$Backup = \"$Target.olvex-update-backup\"",
           "while (Get-Process -Id $ProcessId -ErrorAction SilentlyContinue) {", "Start-Sleep -Milliseconds 200",
           "Remove-Item -LiteralPath $Backup -Force", "Move-Item -LiteralPath $Target -Destination $Backup -Force",
           "Move-Item -LiteralPath $Downloaded -Destination $Target -Force", "if ($Restart -eq '1') {",
           "Start-Process -FilePath $Target",
           "if (-not (Test-Path -LiteralPath $Target) -and (Test-Path -LiteralPath $Backup)) {",
           "Move-Item -LiteralPath $Backup -Destination $Target -Force -ErrorAction SilentlyContinue",
           "Write-Error $_.Exception.Message", "exit 1"}) {
    EXPECT_NE(text.find(line), std::string_view::npos) << line;
  }
  EXPECT_LT(text.find("Remove-Item -LiteralPath $Backup"), text.find("Move-Item -LiteralPath $Target"));
  EXPECT_LT(text.find("Move-Item -LiteralPath $Downloaded"), text.rfind("Remove-Item -LiteralPath $Backup"));

  const auto args = update_powershell_arguments("C:\\Users\\a b\\AppData\\Local\\Olvex\\update.ps1", 4242,
                                                "C:\\Games\\[new] x.exe", "C:\\Games\\Launcher.exe", false);
  EXPECT_EQ(windows_command_line(args),
            "powershell.exe -NoProfile -ExecutionPolicy Bypass -File "
            "\"C:\\Users\\a b\\AppData\\Local\\Olvex\\update.ps1\" 4242 \"C:\\Games\\[new] x.exe\" "
            "C:\\Games\\Launcher.exe 0");
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"}, {"", "\"\""}, {"a b", "\"a b\""}, {"a\tb", "\"a\tb\""}, {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""}, {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"C:\\no\\quote\\needed", "C:\\no\\quote\\needed"}, {"[x]*?", "[x]*?"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_quoted_argument(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace olvex::launcher_update
