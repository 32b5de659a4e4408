#include "launcher_update/update_script.hpp"

#include <spawn.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_tree.hpp"
#include "platform/spawn_setup.hpp"

extern char** environ;

namespace olvex::launcher_update {

namespace {

// Every file command is found through PATH and ends its options with "--", so a path that
// begins with "-" is a path. `[ -L ]` also sees a backup that is a dangling link.
constexpr std::string_view kShellScript =
    "#!/bin/sh\n"
    "# Olvex launcher update: waits for the launcher to end, then puts the new executable in place.\n"
    "# Usage: /bin/sh update.sh <pid> <new file> <executable> <0|1>\n"
    "pid=$1\n"
    "new=$2\n"
    "exe=$3\n"
    "restart=$4\n"
    "backup=\"$exe.olvex-update-backup\"\n"
    "fail() {\n"
    "  if [ ! -e \"$exe\" ] && [ ! -L \"$exe\" ] && [ -e \"$backup\" ]; then\n"
    "    mv -f -- \"$backup\" \"$exe\"\n"
    "  fi\n"
    "  rm -f -- \"$new\"\n"
    "  echo \"olvex update failed: $1\" >&2\n"
    "  exit 1\n"
    "}\n"
    "while kill -0 \"$pid\" 2>/dev/null; do\n"
    "  sleep 0.2\n"
    "done\n"
    "if [ -e \"$backup\" ] || [ -L \"$backup\" ]; then\n"
    "  rm -f -- \"$backup\" || fail \"cannot remove the old backup\"\n"
    "fi\n"
    "if [ -e \"$exe\" ]; then\n"
    "  ln -- \"$exe\" \"$backup\" 2>/dev/null || cp -p -- \"$exe\" \"$backup\" || fail \"cannot keep a backup\"\n"
    "fi\n"
    "mv -f -- \"$new\" \"$exe\" || fail \"cannot move the new executable into place\"\n"
    "rm -f -- \"$backup\" || fail \"cannot remove the backup\"\n"
    "if [ \"$restart\" = \"1\" ]; then\n"
    "  \"$exe\" 9>&- </dev/null >/dev/null 2>&1 &\n"
    "fi\n"
    "exit 0\n";

constexpr std::string_view kPowerShellScript =
    "param(\n"
    "  [Parameter(Mandatory = $true)][string]$ProcessId,\n"
    "  [Parameter(Mandatory = $true)][string]$Downloaded,\n"
    "  [Parameter(Mandatory = $true)][string]$Target,\n"
    "  [Parameter(Mandatory = $true)][string]$Restart\n"
    ")\n"
    "$ErrorActionPreference = 'Stop'\n"
    "$Backup = \"$Target.olvex-update-backup\"\n"
    "try {\n"
    "  while (Get-Process -Id $ProcessId -ErrorAction SilentlyContinue) {\n"
    "    Start-Sleep -Milliseconds 200\n"
    "  }\n"
    "  if (Test-Path -LiteralPath $Backup) {\n"
    "    Remove-Item -LiteralPath $Backup -Force\n"
    "  }\n"
    "  if (Test-Path -LiteralPath $Target) {\n"
    "    Move-Item -LiteralPath $Target -Destination $Backup -Force\n"
    "  }\n"
    "  Move-Item -LiteralPath $Downloaded -Destination $Target -Force\n"
    "  if (Test-Path -LiteralPath $Backup) {\n"
    "    Remove-Item -LiteralPath $Backup -Force\n"
    "  }\n"
    "  if ($Restart -eq '1') {\n"
    "    Start-Process -FilePath $Target\n"
    "  }\n"
    "} catch {\n"
    "  if (-not (Test-Path -LiteralPath $Target) -and (Test-Path -LiteralPath $Backup)) {\n"
    "    Move-Item -LiteralPath $Backup -Destination $Target -Force -ErrorAction SilentlyContinue\n"
    "  }\n"
    "  Write-Error $_.Exception.Message\n"
    "  exit 1\n"
    "}\n";

}  // namespace

std::string_view update_shell_script() noexcept { return kShellScript; }
std::string_view update_powershell_script() noexcept { return kPowerShellScript; }

std::vector<std::string> update_shell_arguments(const std::string& script, long pid, const std::string& new_file,
                                                const std::string& executable, bool restart) {
  return {"/bin/sh", script, std::to_string(pid), new_file, executable, restart ? "1" : "0"};
}

std::vector<std::string> update_powershell_arguments(const std::string& script, long pid,
                                                     const std::string& downloaded, const std::string& target,
                                                     bool restart) {
  return {"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script, std::to_string(pid),
          downloaded,       target,       restart ? "1" : "0"};
}

std::string windows_quoted_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes stand for themselves unless a quote follows: then each is doubled, and the
    // quote gets one more.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += windows_quoted_argument(argument);
  }
  return line;
}

utils::Result<long, std::string> start_detached(const std::vector<std::string>& argv, const std::string& log,
                                                int lock_fd) {
  if (argv.empty()) return utils::fail(std::string("no program to start"));
  platform::SpawnSetup setup(/*own_group=*/false);
  setup.start_own_session();
  const char* out = log.empty() ? "/dev/null" : log.c_str();
  posix_spawn_file_actions_addopen(setup.actions(), 1, out, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(setup.actions(), 1, 2);
  // A descriptor already numbered so would keep its close-on-exec flag through a dup2 onto
  // itself: it goes through another number first.
  int moved = -1;
  if (lock_fd == kScriptLockFd) {
    moved = ::fcntl(lock_fd, F_DUPFD_CLOEXEC, kScriptLockFd + 1);
    if (moved < 0) return utils::fail(platform::system_text(errno));
    lock_fd = moved;
  }
  if (lock_fd >= 0) posix_spawn_file_actions_adddup2(setup.actions(), lock_fd, kScriptLockFd);
  std::vector<char*> args = platform::exec_arguments(argv);
  pid_t pid = 0;
  platform::OwnChildStart own;
  const int error = ::posix_spawn(&pid, args.front(), setup.actions(), setup.attributes(), args.data(), environ);
  if (error == 0) own.started(pid);
  if (moved >= 0) ::close(moved);
  if (error != 0) return utils::fail(platform::system_text(error));
  return static_cast<long>(pid);
}

}  // namespace olvex::launcher_update
