#pragma once
// Where Java runtimes are looked for on Linux, in this order: each folder of PATH, $JAVA_HOME,
// ~/.jdks, /usr/lib/jvm, /usr/lib64/jvm, /usr/java, /opt/java, /opt/jdk,
// ~/.sdkman/candidates/java, ~/.gradle/jdks, the launcher's own "runtime" folder under the
// application data directory, and the "runtime" folder of each game directory. A folder of
// runtimes holds one runtime per entry, each with "bin/java". Every path found is resolved
// through its symbolic links, so a runtime reached by several names (an alternatives link in
// PATH, a versioned alias folder) is listed once. A place that cannot be read adds nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_config::java {

struct JavaScanRoots {
  std::optional<std::string> path_variable;  // $PATH
  std::optional<std::string> java_home;      // $JAVA_HOME
  std::optional<std::filesystem::path> home;
  // The folders of runtimes the system's packages and installers use.
  std::vector<std::filesystem::path> system_dirs{"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java",
                                                 "/opt/jdk"};
  std::optional<std::filesystem::path> app_data_dir;
  // The game directories; each one's "runtime" folder is searched.
  std::vector<std::filesystem::path> game_dirs;
};

// The roots of this run: the environment, the home and data folders of the application, and
// the game directories of the configuration (taken under its lock, skipped when it is
// poisoned).
JavaScanRoots java_scan_roots(const shell::AppHandle& app,
                              const platform::Environment& env = platform::process_environment());

// The candidates, each once, in the order they were first found.
std::vector<std::string> scan_java_installations(const JavaScanRoots& roots);

// java_exe_in_home of every entry of the folder, in listing order; empty when it cannot be
// listed.
std::vector<std::string> list_java_homes_in_dir(const std::filesystem::path& dir);

// The canonical path of home/bin/java when that is a regular file, else the reason.
utils::Result<std::string, std::string> java_exe_in_home(const std::filesystem::path& home);

}  // namespace olvex::launcher_config::java
