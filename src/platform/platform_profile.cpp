#include "platform/platform_profile.hpp"

namespace olvex::platform {

std::string PlatformProfile::platform_text() const {
  return std::string(os_name) + "-" + std::string(arch);
}

std::string PlatformProfile::natives_folder_name() const {
  return "natives-" + std::string(os_name) + "-" + std::string(arch);
}

PlatformProfile windows_profile() {
  return PlatformProfile{
      .os_name = "windows",
      .arch = "x86_64",
      .natives_arch_bits = "64",
      .classpath_separator = ";",
      .executable_suffix = ".exe",
      .java_executable = "java.exe",
      .java_windowed_executable = "javaw.exe",
      .javac_executable = "javac.exe",
      .line_ending = "\r\n",
  };
}

PlatformProfile linux_profile() {
  return PlatformProfile{
      .os_name = "linux",
#if defined(__aarch64__)
      .arch = "aarch64",
#else
      .arch = "x86_64",
#endif
      .natives_arch_bits = "64",
      .classpath_separator = ":",
      .executable_suffix = "",
      .java_executable = "java",
      .java_windowed_executable = "java",
      .javac_executable = "javac",
      .line_ending = "\n",
  };
}

PlatformProfile current_profile() { return linux_profile(); }

}  // namespace olvex::platform
