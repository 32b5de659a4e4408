/*
 * Pins the values of the Windows and Linux profiles, from which names such as the natives folder
 * are put together. Both are plain values that can be asked for on either system; only
 * current_profile() depends on where the code was built.
 */
#include "platform/platform_profile.hpp"

#include <gtest/gtest.h>

namespace olvex::platform {
namespace {

TEST(PlatformProfile, WindowsValuesAreTheOnesTheVersionFilesUse) {
  const PlatformProfile windows = windows_profile();
  EXPECT_EQ(windows.os_name, "windows");
  EXPECT_EQ(windows.arch, "x86_64");
  EXPECT_EQ(windows.natives_arch_bits, "64");
  EXPECT_EQ(windows.classpath_separator, ";");
  EXPECT_EQ(windows.executable_suffix, ".exe");
  EXPECT_EQ(windows.java_executable, "java.exe");
  EXPECT_EQ(windows.java_windowed_executable, "javaw.exe");
  EXPECT_EQ(windows.javac_executable, "javac.exe");
  EXPECT_EQ(windows.line_ending, "\r\n");
  // Joined from os_name and arch; the natives folder name below puts natives- in front of the same
  // text.
  EXPECT_EQ(windows.platform_text(), "windows-x86_64");
  EXPECT_EQ(windows.natives_folder_name(), "natives-windows-x86_64");
}

TEST(PlatformProfile, LinuxIsTheCurrentOne) {
  const PlatformProfile linux_values = linux_profile();
  EXPECT_EQ(linux_values.os_name, "linux");
  EXPECT_EQ(linux_values.classpath_separator, ":");
  EXPECT_EQ(linux_values.executable_suffix, "");
  EXPECT_EQ(linux_values.java_executable, "java");
  EXPECT_EQ(linux_values.line_ending, "\n");
  // This holds in a Linux build only, as the whole profile is compared, the architecture included.
  EXPECT_EQ(current_profile(), linux_values);
#if defined(__x86_64__)
  // The Linux architecture follows the build, unlike the fixed one of the Windows profile, so the
  // full name is checked on x86_64 alone.
  EXPECT_EQ(linux_values.natives_folder_name(), "natives-linux-x86_64");
#endif
}

}  // namespace
}  // namespace olvex::platform
