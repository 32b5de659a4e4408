// The system clipboard through stand-in "wl-copy" and "xclip" programs: which one is used,
// what it receives, and what a desktop without either or without a display gets.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/clipboard.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace olvex::shell {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement. The script is therefore
// complete and no longer open for writing when it is made executable and later started; Linux
// refuses to run a file that is open for writing.
void write_program(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// A file that does not exist reads as an empty string, so a helper that did not run shows up as a
// mismatch in the text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SystemClipboardTest, TheDisplaysHelperGetsTheTextAndAMissingOneSaysSo) {
  test::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path got = dir.path() / "got";
  // The scripts call cat by its full path because PATH is replaced by the case's directory while
  // they run; echo is built into the shell. The arguments go to a file of their own, apart from
  // the text read from standard input.
  write_program(bin / "xclip", "echo \"$@\" > '" + got.string() + ".args'; /bin/cat > '" + got.string() + "'");
  write_program(bin / "wl-copy", "/bin/cat > '" + got.string() + ".wl'");
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty);
  const fs::path failing = dir.path() / "failing";
  fs::create_directories(failing);
  // It reads all its input before failing, so the exit status is what reports the failure, not a
  // broken pipe.
  write_program(failing / "xclip", "/bin/cat > /dev/null; exit 1");

  struct Case {
    std::string name;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    fs::path path;
    bool ok;
    std::string file;  // where the text arrives, "" for nowhere
  };
  const std::vector<Case> cases = {
      {"X display", ":0", std::nullopt, bin, true, got.string()},
      {"Wayland first", ":0", "wayland-0", bin, true, got.string() + ".wl"},
      {"no display keeps it in memory", std::nullopt, std::nullopt, bin, true, ""},
      {"display without a helper", ":0", std::nullopt, empty, false, ""},
      {"helper fails", ":0", std::nullopt, failing, false, ""},
  };
  for (const Case& c : cases) {
    // Without this, text left by an earlier case could pass for the current one. The .args file is
    // kept for the check after the loop.
    fs::remove(got);
    fs::remove(got.string() + ".wl");
    // Set before the clipboard is created and restored at the end of each round, so the cases do
    // not affect one another.
    const test::ScopedEnvironment env({{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}, {"PATH", c.path.string()}});
    SystemClipboard clipboard;
    const auto written = clipboard.write_text("ABCD-1234");
    EXPECT_EQ(written.has_value(), c.ok) << c.name;
    // The text is remembered even when handing it to the helper failed.
    EXPECT_EQ(clipboard.last_text(), "ABCD-1234") << c.name;
    if (!c.file.empty()) {
      EXPECT_EQ(read_file(c.file), "ABCD-1234") << c.name;
    }
  }
  // Only the xclip script in bin writes this file, so it still holds the first case's arguments;
  // echo adds the line end.
  EXPECT_EQ(read_file(got.string() + ".args"), "-selection clipboard\n");
}

}  // namespace
}  // namespace olvex::shell
