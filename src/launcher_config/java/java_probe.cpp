/*
 * Learns the vendor and version of a Java executable, cheaply from the release file where possible
 * and otherwise by running the program. Both sources are split into lines by for_each_line and
 * reduced to JavaFacts, whose empty members mean "not learnt". java_info_from_exec merges the two
 * and builds the list entry, while java_version_learnable stops at the first version it finds.
 */
#include "launcher_config/java/java_probe.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "utils/blank_text.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::launcher_config::java {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReleaseFile = "release";

std::string value_of(std::string_view line) {
  std::string_view value = line.substr(line.find('=') + 1);
  // Trimming comes before the quotes are stripped, since a space outside a quote would hide it.
  // IMPLEMENTOR="A=B" gives A, as the text is cut at the second "=".
  value = utils::trim(value.substr(0, value.find('=')));
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    // Needed for the loop to end: npos + 1 wraps to 0, so the same last line would be visited for
    // ever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool named_java(const fs::path& exec) { return exec.filename() == kJavaExecutableName; }

bool entry_exists(const fs::path& path) {
  // symlink_status does not follow links, so a javac link counts even when its target is gone. A
  // missing name shows up through the error code.
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  return !ec;
}

}  // namespace

JavaFacts parse_release_text(std::string_view text) {
  JavaFacts facts;
  for_each_line(text, [&](std::string_view line) {
    // The "=" belongs to the prefix, which keeps keys such as JAVA_VERSION_DATE from matching.
    if (line.starts_with("JAVA_VERSION=")) {
      facts.version = value_of(line);
    } else if (line.starts_with("IMPLEMENTOR=")) {
      facts.vendor = value_of(line);
    }
  });
  return facts;
}

JavaFacts parse_probe_output(std::string_view text) {
  JavaFacts facts;
  for_each_line(text, [&](std::string_view line) {
    // The printed properties are indented, so the prefixes match only after trimming.
    line = utils::trim(line);
    if (line.starts_with("java.vendor = ")) {
      facts.vendor = value_of(line);
    } else if (line.starts_with("java.version = ")) {
      facts.version = value_of(line);
    }
  });
  return facts;
}

JavaFacts read_java_release_file(const fs::path& exec) {
  const fs::path folder = exec.parent_path();
  // Rejects "java", which has no folder, and "/java", whose folder is the root. "bin/java" passes
  // here but is stopped below by its empty home.
  if (folder.empty() || folder == exec || !folder.has_relative_path()) return {};
  const fs::path home = folder.parent_path();
  if (home.empty() || home == folder) return {};
  auto text = read_text(home / kReleaseFile);
  if (!text || !utils::is_valid_utf8(*text)) return {};
  return parse_release_text(*text);
}

JavaFacts probe_java_exe(const fs::path& exec, const ProbeOptions& options) {
  if (!named_java(exec)) return {};
  const std::vector<std::string> argv{exec.string(), "-XshowSettings:properties", "-version"};
  auto ran = platform::run_captured(argv, options.limits);
  if (!ran || ran->exit_code != 0) return {};
  // Java prints these settings on the error stream, so both streams are read. Error output comes
  // second and wins when a property appears in both.
  return parse_probe_output(utils::utf8_lossy(ran->out) + utils::utf8_lossy(ran->err));
}

std::optional<JavaInfo> java_info_from_exec(std::string_view exec, std::span<const std::string> extra_paths,
                                            const ProbeOptions& options) {
  const fs::path path(exec);
  JavaFacts facts = read_java_release_file(path);
  // A missing vendor alone is enough to run the program, even when the version is already known.
  if (!facts.vendor || !facts.version) {
    JavaFacts probed = probe_java_exe(path, options);
    if (!facts.vendor) facts.vendor = std::move(probed.vendor);
    if (!facts.version) facts.version = std::move(probed.version);
  }
  if (!facts.version) return std::nullopt;

  JavaInfo info;
  const bool jdk = entry_exists(path.parent_path() / kJavacExecutableName);
  info.name = std::string(jdk ? "JDK" : "JRE") + " " + *facts.version;
  info.exec_path = std::string(exec);
  info.vendor = facts.vendor ? std::move(*facts.vendor) : std::string(kUnknownVendor);
  // The vendor may have been moved from by now, but the version was only copied into the name and
  // is still intact.
  const JavaMajor major = parse_java_major_version(*facts.version);
  info.major_version = major.major;
  info.is_lts = major.is_lts;
  // Compares the path as given, without resolving links on either side.
  info.is_user_added = std::find(extra_paths.begin(), extra_paths.end(), exec) != extra_paths.end();
  return info;
}

bool java_version_learnable(std::string_view exec, const ProbeOptions& options) {
  const fs::path path(exec);
  if (read_java_release_file(path).version) return true;
  return probe_java_exe(path, options).version.has_value();
}

}  // namespace olvex::launcher_config::java
