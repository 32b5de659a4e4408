#pragma once
// The values that differ by operating system wherever the launcher writes or matches
// system-specific text: version-file rules and natives, class paths, executable names, line
// ends. One profile is passed to the code that needs them, so tests can hold the Windows
// values the design names while the running launcher uses the Linux ones.

#include <string>
#include <string_view>

namespace olvex::platform {

struct PlatformProfile {
  // Mojang's operating-system name in rules, natives maps and classifiers, and the
  // configuration's "platform" and "osType".
  std::string_view os_name;
  // The architecture in rules and the natives folder name.
  std::string_view arch;
  // What ${arch} stands for in a natives classifier template ("natives-windows-${arch}").
  std::string_view natives_arch_bits;
  std::string_view classpath_separator;
  std::string_view executable_suffix;
  // The Java launcher with a console, the one without (javaw on Windows), and the compiler
  // whose presence marks a JDK.
  std::string_view java_executable;
  std::string_view java_windowed_executable;
  std::string_view javac_executable;
  std::string_view line_ending;

  // os_name "-" arch: "windows-x86_64".
  std::string platform_text() const;
  // "natives-" os_name "-" arch: the folder under a version directory.
  std::string natives_folder_name() const;

  friend bool operator==(const PlatformProfile&, const PlatformProfile&) = default;
};

PlatformProfile windows_profile();
PlatformProfile linux_profile();
// The system this build runs on.
PlatformProfile current_profile();

}  // namespace olvex::platform
