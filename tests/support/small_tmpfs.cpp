/*
 * Builds a command line that runs a program with a size-limited tmpfs mounted, and probes whether
 * this machine allows it. The folder `seed` is copied in before the program and the result copied
 * to `out` after it, since the mount vanishes with its namespace.
 */
#include "support/small_tmpfs.hpp"

#include <stdlib.h>

#include <system_error>

#include "support/child_run.hpp"

namespace olvex::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnshare = "/usr/bin/unshare";

std::string script(unsigned size_kib) {
  // After the shift, "$@" is the program alone. Its exit code is saved before cp overwrites $?;
  // 90, 91 and 92 tell a failed mount, seeding or copy back.
  return "m=$1; seed=$2; out=$3; shift 3\n"
         "mount -t tmpfs -o size=" + std::to_string(size_kib) + "k olvex-test \"$m\" || exit 90\n"
         "cp -a \"$seed/.\" \"$m/\" || exit 91\n"
         "\"$@\"; rc=$?\n"
         "cp -a \"$m/.\" \"$out/\" || exit 92\n"
         "exit $rc\n";
}

}  // namespace

std::vector<std::string> in_small_tmpfs(const fs::path& mount_point, unsigned size_kib, const fs::path& seed,
                                        const fs::path& out, const std::vector<std::string>& program) {
  // -r maps the user to root, which permits the mount. The "sh" fills $0, so the mount point
  // becomes $1.
  std::vector<std::string> argv{kUnshare, "-rm", "/bin/sh", "-c", script(size_kib), "sh",
                                mount_point.string(), seed.string(), out.string()};
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

std::optional<std::string> small_tmpfs_unavailable() {
  std::error_code ec;
  if (!fs::exists(kUnshare, ec)) return std::string("no ") + kUnshare;
  std::string pattern = (fs::temp_directory_path() / "olvex-tmpfs-probe-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::string("mkdtemp failed");
  const fs::path probe(pattern);
  fs::create_directories(probe / "m", ec);
  fs::create_directories(probe / "seed", ec);
  fs::create_directories(probe / "out", ec);
  // The probe takes the same path as a real run, with 64 KiB and /bin/true.
  const auto end = run_child(in_small_tmpfs(probe / "m", 64, probe / "seed", probe / "out", {"/bin/true"}), {},
                             std::chrono::seconds(20));
  fs::remove_all(probe, ec);
  if (!end.started) return std::string("cannot start ") + kUnshare;
  if (end.exit_code != 0) {
    return "unshare -rm with a tmpfs failed (exit " + std::to_string(end.exit_code) + "): " + end.output;
  }
  return std::nullopt;
}

}  // namespace olvex::test
