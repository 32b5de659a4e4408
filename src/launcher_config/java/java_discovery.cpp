/*
 * Collects the paths of Java executables from a set of root folders. java_scan_roots gathers the
 * roots from the environment, the application and the configuration; scan_java_installations then
 * walks them without touching application state. Each hit is made canonical before it enters a
 * CandidateSet, which is what lets plain string comparison remove duplicates.
 */
#include "launcher_config/java/java_discovery.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "launcher_config/launcher_config.hpp"
#include "launcher_config/java/java_probe.hpp"
#include "platform/app_paths.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launcher_config::java {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRuntimeFolder = "runtime";

// canonical() fails for a missing path or a broken link, so existence needs no test of its own.
// The type is checked on the resolved path, and a folder named "java" is refused.
utils::Result<std::string, std::string> canonical_executable(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return utils::fail(ec.message());
  if (!fs::is_regular_file(resolved, ec)) return utils::fail(std::string("not a regular file"));
  return resolved.string();
}

class CandidateSet {
 public:
  void add(std::string candidate) {
    // A linear search over a vector keeps the order of discovery, which a sorted or hashed set
    // would lose.
    if (std::find(found_.begin(), found_.end(), candidate) == found_.end()) found_.push_back(std::move(candidate));
  }
  void add_all(std::vector<std::string> candidates) {
    for (std::string& candidate : candidates) add(std::move(candidate));
  }
  std::vector<std::string> take() { return std::move(found_); }

 private:
  std::vector<std::string> found_;
};

// An empty PATH entry means the working folder; a runtime is never taken from there.
void add_path_search(CandidateSet& set, std::string_view path_variable) {
  while (true) {
    const std::size_t colon = path_variable.find(':');
    // Without a further colon, substr takes the whole rest, so the last entry is handled before
    // the loop ends. "/usr/bin::/opt/bin" yields "/usr/bin", an empty entry and "/opt/bin".
    const std::string_view entry = path_variable.substr(0, colon);
    // Relative entries such as "bin" are skipped too, as they also depend on the working folder.
    if (!entry.empty() && entry.front() == '/') {
      if (auto exec = canonical_executable(fs::path(entry) / kJavaExecutableName)) set.add(std::move(*exec));
    }
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
}

}  // namespace

utils::Result<std::string, std::string> java_exe_in_home(const fs::path& home) {
  return canonical_executable(home / "bin" / kJavaExecutableName);
}

std::vector<std::string> list_java_homes_in_dir(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return found;
  for (const fs::directory_entry& entry : it) {
    // Entries without a regular bin/java, plain files among them, give an error here and are
    // passed over.
    if (auto exec = java_exe_in_home(entry.path())) found.push_back(std::move(*exec));
  }
  return found;
}

std::vector<std::string> scan_java_installations(const JavaScanRoots& roots) {
  CandidateSet set;
  if (roots.path_variable) add_path_search(set, *roots.path_variable);
  // An empty JAVA_HOME would turn into the relative path "bin/java" and be looked up in the
  // working folder.
  if (roots.java_home && !roots.java_home->empty()) {
    if (auto exec = java_exe_in_home(*roots.java_home)) set.add(std::move(*exec));
  }
  if (roots.home) set.add_all(list_java_homes_in_dir(*roots.home / ".jdks"));
  for (const fs::path& dir : roots.system_dirs) set.add_all(list_java_homes_in_dir(dir));
  if (roots.home) {
    set.add_all(list_java_homes_in_dir(*roots.home / ".sdkman" / "candidates" / "java"));
    set.add_all(list_java_homes_in_dir(*roots.home / ".gradle" / "jdks"));
  }
  if (roots.app_data_dir) set.add_all(list_java_homes_in_dir(*roots.app_data_dir / kRuntimeFolder));
  for (const fs::path& dir : roots.game_dirs) set.add_all(list_java_homes_in_dir(dir / kRuntimeFolder));
  return set.take();
}

JavaScanRoots java_scan_roots(const shell::AppHandle& app, const platform::Environment& env) {
  JavaScanRoots roots;
  roots.path_variable = env.get("PATH");
  roots.java_home = env.get("JAVA_HOME");
  if (auto home = app.paths().home_dir()) roots.home = std::move(*home);
  if (auto data = app.paths().app_data_dir()) roots.app_data_dir = std::move(*data);
  if (auto* config = app.try_state<ManagedLauncherConfig>()) {
    // The folders are copied out while the lock is held; it is released before the caller starts
    // scanning the disk.
    if (auto locked = config->lock()) {
      for (const GameDirectory& dir : (*locked)->local_game_directories) roots.game_dirs.push_back(dir.dir);
    }
  }
  return roots;
}

}  // namespace olvex::launcher_config::java
