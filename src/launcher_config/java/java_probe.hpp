#pragma once
// What one Java executable is: its vendor and version from the "release" file of its runtime
// folder, else from running it with "-XshowSettings:properties -version"; and the JavaInfo
// made from them. A program is run only when its file name is "java", from an argument vector,
// with a time-out and a cap on its output (platform/captured_process.hpp), so a path the user
// typed cannot start anything else and a hung program cannot stall the discovery for ever.
// Everything here blocks; callers run it on the blocking pool and hold no lock meanwhile.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "launcher_config/java/java_info.hpp"
#include "platform/captured_process.hpp"

namespace olvex::launcher_config::java {

inline constexpr std::string_view kJavaExecutableName = "java";
inline constexpr std::string_view kJavacExecutableName = "javac";

struct JavaFacts {
  std::optional<std::string> vendor;
  std::optional<std::string> version;
  friend bool operator==(const JavaFacts&, const JavaFacts&) = default;
};

struct ProbeOptions {
  platform::CaptureLimits limits{};
};

// The facts of one text in the "KEY=value" form of a "release" file or of the property lines
// the probe prints: the value runs from the first "=" to the next one (or the line's end),
// trimmed, then stripped of the double quotes at both ends; later lines win.
JavaFacts parse_release_text(std::string_view text);
JavaFacts parse_probe_output(std::string_view text);

// "release" in the parent of the executable's folder; nothing when it is missing, unreadable
// or not UTF-8, or when the path has fewer than two parents.
JavaFacts read_java_release_file(const std::filesystem::path& exec);
// Runs the executable; nothing when its name is not "java", it does not start, times out,
// prints too much or ends with a code other than 0.
JavaFacts probe_java_exe(const std::filesystem::path& exec, const ProbeOptions& options = {});

// The release file, then the probe for what it lacked (the release file's values stay); no
// runtime when there is still no version. Kind "JDK" when "javac" sits beside the executable.
std::optional<JavaInfo> java_info_from_exec(std::string_view exec, std::span<const std::string> extra_paths,
                                            const ProbeOptions& options = {});

// validate_java's test: a version from the release file or, failing that, from the probe.
bool java_version_learnable(std::string_view exec, const ProbeOptions& options = {});

}  // namespace olvex::launcher_config::java
