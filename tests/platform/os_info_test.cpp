/*
 * Checks the reading of os-release text, its combination with what uname tells, and the short
 * version cut from a kernel release. The parser is given text directly, while read_os_info takes a
 * path, so a stored Debian file and a path that does not exist can stand for the system's own.
 */
#include "platform/os_info.hpp"

#include <gtest/gtest.h>

#include "support/test_data.hpp"

namespace olvex::platform {
namespace {

TEST(ParseOsRelease, ReadsShellStyleAssignments) {
  const auto fields = parse_os_release(
      "# comment\n"
      "NAME=\"Fedora Linux\"\n"
      "ID=fedora\n"
      "  VERSION_ID=39  \n"
      "PRETTY_NAME='Fedora Linux 39 (Workstation)'\n"
      "ESCAPED=\"say \\\"hi\\\"\"\n"
      "BROKEN=\"unterminated\n"
      "=novalue\n"
      "\n");
  EXPECT_EQ(fields.at("NAME"), "Fedora Linux");
  EXPECT_EQ(fields.at("ID"), "fedora");
  EXPECT_EQ(fields.at("VERSION_ID"), "39");
  EXPECT_EQ(fields.at("PRETTY_NAME"), "Fedora Linux 39 (Workstation)");
  EXPECT_EQ(fields.at("ESCAPED"), "say \"hi\"");
  EXPECT_FALSE(fields.contains("BROKEN"));
  // Of the nine lines five are kept. The comment, the unterminated quote, the line without a name
  // and the blank one are dropped, and none of them stops the lines after it from being read.
  EXPECT_EQ(fields.size(), 5u);
}

TEST(ReadOsInfo, CombinesOsReleaseWithUname) {
  const OsInfo info = read_os_info(test::data_path("platform/os-release-debian12.txt"));
  EXPECT_EQ(info.name, "Debian GNU/Linux");
  EXPECT_EQ(info.pretty_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.version_id, "12");
  // These two come from the running kernel and differ between machines, so the test can only ask
  // that they are filled.
  EXPECT_FALSE(info.kernel_release.empty());
  EXPECT_FALSE(info.machine.empty());

  // A file that cannot be read is no error: both names fall back to Linux.
  const OsInfo unknown = read_os_info("/nonexistent/os-release");
  EXPECT_EQ(unknown.name, "Linux");
  EXPECT_EQ(unknown.pretty_name, "Linux");
}

TEST(OsInfo, VersionTextKeepsTheLeadingNumbers) {
  // The text ends at the first character that is neither a digit nor a dot, and a dot left at the
  // end goes too: 4.19.0. gives 4.19.0. A release that does not start with a number gives Unknown.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"6.1.0-18-amd64", "6.1.0"}, {"5.15.133.1-microsoft-standard-WSL2", "5.15.133.1"},
      {"6.8", "6.8"},               {"4.19.0.", "4.19.0"},
      {"", "Unknown"},              {"rolling", "Unknown"},
  };
  for (const auto& [release, text] : cases) {
    OsInfo info;
    info.kernel_release = release;
    EXPECT_EQ(info.version_text(), text) << release;
  }
}

}  // namespace
}  // namespace olvex::platform
