#pragma once
// The operating system's name and version, from /etc/os-release and uname.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace olvex::platform {

struct OsInfo {
  std::string name;            // NAME of os-release ("Debian GNU/Linux"); "Linux" when unknown
  std::string pretty_name;     // PRETTY_NAME; the name when absent
  std::string version_id;      // VERSION_ID ("12"); empty when absent
  std::string kernel_release;  // uname -r ("6.1.0-18-amd64")
  std::string machine;         // uname -m ("x86_64")

  // The numbers at the start of the kernel release joined by dots ("6.1.0"), the form rules
  // match their version patterns against; "Unknown" when there are none.
  std::string version_text() const;
};

// The KEY=value lines of an os-release file; quoted values lose their quotes and escapes.
// Comments, blank lines and malformed lines are skipped.
std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view text);

// os-release from the first file that can be read (/etc/os-release, else
// /usr/lib/os-release), and uname.
OsInfo read_os_info();
OsInfo read_os_info(const std::filesystem::path& os_release);

}  // namespace olvex::platform
