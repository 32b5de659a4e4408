#include "instance/helpers/modpack/export_selection.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "instance/commands/instance_list.hpp"
#include "utils/ascii_case.hpp"
#include "utils/blank_text.hpp"
#include "utils/interrupted_saves.hpp"

namespace olvex::instance::helpers::modpack {

namespace fs = std::filesystem;

namespace {

using utils::ascii_iequals;

// What no pack carries: caches, logs, game output, and other launchers' own files.
const std::unordered_set<std::string_view>& exclusion_set() {
  static const std::unordered_set<std::string_view> names{
      ".DS_Store", "desktop.ini", "Thumbs.db", "usernamecache.json", "usercache.json", "jars", "logs", "versions",
      "assets", "libraries", "crash-reports", ".olvex-update", "NVIDIA", "AMD", "screenshots", "natives", "native",
      "$native", "$natives", "server-resource-packs", "command_history.txt", "launcher_profiles.json",
      "launcher.pack.lzma", "launcher_accounts.json", "launcher_cef_log.txt", "launcher_log.txt",
      "launcher_msa_credentials.bin", "launcher_settings.json", "launcher_ui_state.json", "realms_persistence.json",
      "webcache2", "treatment_tags.json", "clientId.txt", "PCL.ini", "backup", "pack.json", "launcher.jar", "cache",
      "modpack.cfg", "log4j2.xml", "hmclversion.cfg", "install_profile.json", "corvilcfg.json", "manifest.json",
      "minecraftinstance.json", ".curseclient", "modrinth.index.json", "olvexcfg.json",
      "olvex-multimc-components.json", "olvex-multimc-profile.json", "olvex-modpack-baseline.json", ".fabric",
      ".mixin.out", ".optifine", "downloads", "essential", "asm", "backups", "TCNodeTracker", "CustomDISkins", "data",
      "CustomSkinLoader/caches", "debug", ".replay_cache", "replay_recordings", "replay_videos",
      "irisUpdateInfo.json", "modernfix", "modtranslations", "schematics", "journeymap/data", "mods/.connector"};
  return names;
}

// Several patterns matched as one: a text matches when any of them matches somewhere in it.
// One pass over the text instead of one per pattern; the walk asks this for every entry.
class PatternSet {
 public:
  PatternSet(std::initializer_list<const char*> texts) : combined_(join(texts)) {}
  bool any_match(std::string_view text) const { return re2::RE2::PartialMatch(text, combined_); }

 private:
  static std::string join(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* text : texts) {
      if (!out.empty()) out += '|';
      out += "(?:";
      out += text;
      out += ')';
    }
    return out;
  }
  re2::RE2 combined_;
};

const PatternSet& exclusion_patterns() {
  static const PatternSet patterns{R"(.*\.log$)", R"(.*-natives$)", R"(natives-.*$)", R"(^\._.*)",
                                   R"(.*\.dat_old$)", R"(.*\.old$)", R"(.*\.BakaCoreInfo$)"};
  return patterns;
}

constexpr std::array<std::string_view, 9> kDefaultInclusions{
    "fonts", "saves", "servers.dat", "options.txt", "blueprints", "optionsof.txt", "journeymap", "optionsshaders.txt",
    "mods/VoxelMods"};

const PatternSet& default_inclusion_patterns() {
  static const PatternSet patterns{"^fonts/.*$", "^saves/.*$", "^blueprints/.*$", "^journeymap/.*$",
                                   "^mods/VoxelMods/.*$"};
  return patterns;
}

// The entry's own type, a link as a link: from what the folder listing told where it told it,
// so that a walk costs no look-up per file.
fs::file_type unfollowed_type(const fs::directory_entry& entry, std::error_code& error) {
  if (entry.is_symlink(error)) return fs::file_type::symlink;
  if (error) return fs::file_type::none;
  if (entry.is_directory(error)) return fs::file_type::directory;
  if (error) return fs::file_type::none;
  if (entry.is_regular_file(error)) return fs::file_type::regular;
  if (error) return fs::file_type::none;
  return entry.symlink_status(error).type();
}

}  // namespace

bool is_launcher_managed_file(std::string_view relative, std::string_view version_name) {
  if (relative.find('/') != std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 5> kNames{"olvexcfg.json", "install_profile.json",
                                                           "olvex-multimc-profile.json", "olvex-modpack-baseline.json",
                                                           "olvex-multimc-components.json"};
  for (std::string_view name : kNames) {
    if (ascii_iequals(relative, name)) return true;
  }
  const std::string base(version_name);
  return ascii_iequals(relative, base + ".json") || ascii_iequals(relative, base + ".jar");
}

bool is_excluded_instance_path(std::string_view relative, std::string_view version_name) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  return exclusion_set().contains(relative) || is_launcher_managed_file(relative, version_name) ||
         utils::is_interrupted_save_name(last) || exclusion_patterns().any_match(relative);
}

utils::Result<void, std::string> walk_instance_files(
    const fs::path& root, std::string_view version_name,
    const std::function<void(const std::string& relative, bool is_folder)>& visit) {
  return walk_instance_subtree(root, "", version_name, UnreadableEntries::EndWalk,
                               [&](const std::string& relative, fs::file_type type) {
                                 visit(relative, type == fs::file_type::directory);
                               });
}

utils::Result<void, std::string> walk_instance_subtree(
    const fs::path& root, std::string_view start, std::string_view version_name, UnreadableEntries unreadable,
    const std::function<void(const std::string& relative, fs::file_type type)>& visit) {
  const bool skip = unreadable == UnreadableEntries::Skip;
  std::error_code error;
  const bool root_is_folder = fs::is_directory(root, error);
  if (error) return utils::fail(error.message());
  const fs::path first = start.empty() ? root : root / fs::path(std::string(start));
  if (!start.empty()) {
    const fs::file_status status = fs::symlink_status(first, error);
    if (error || !fs::is_directory(status)) {
      if (skip) return utils::ok;
      return utils::fail(error ? error.message() : std::string("Not a directory"));
    }
  } else {
    visit("", root_is_folder ? fs::file_type::directory : fs::file_type::regular);
    if (!root_is_folder) return utils::ok;
  }
  // One open folder per level, with its path relative to `root`: depth first, each entry
  // visited before its contents.
  struct Level {
    fs::directory_iterator it;
    std::string prefix;  // "" or ending in "/"
  };
  std::vector<Level> open;
  open.push_back(Level{fs::directory_iterator(first, error), start.empty() ? "" : std::string(start) + "/"});
  if (error) {
    if (skip) return utils::ok;
    return utils::fail(error.message());
  }
  while (!open.empty()) {
    Level& level = open.back();
    if (level.it == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::directory_entry entry = *level.it;
    level.it.increment(error);
    if (error) {
      if (!skip) return utils::fail(error.message());
      // The folder cannot be read further: what it still holds is left out.
      level.it = fs::directory_iterator();
      error.clear();
    }
    std::string relative = level.prefix + entry.path().filename().string();
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Links are listed as what they are, never entered.
    const fs::file_type type = unfollowed_type(entry, error);
    if (error) {
      if (!skip) return utils::fail(error.message());
      error.clear();
      continue;
    }
    if (is_excluded_instance_path(relative, version_name)) continue;
    visit(relative, type);
    if (type != fs::file_type::directory) continue;
    fs::directory_iterator inner(entry.path(), error);
    if (error) {
      if (!skip) return utils::fail(error.message());
      error.clear();
      continue;
    }
    open.push_back(Level{std::move(inner), relative + "/"});
  }
  return utils::ok;
}

std::string default_selection_entry(std::string_view relative) {
  const bool listed = std::find(kDefaultInclusions.begin(), kDefaultInclusions.end(), relative) !=
                      kDefaultInclusions.end();
  if (!listed && !default_inclusion_patterns().any_match(relative)) return {};
  for (std::string_view entry : kDefaultInclusions) {
    if (relative == entry) return std::string(entry);
    if (relative.size() > entry.size() && relative.starts_with(entry) && relative[entry.size()] == '/') {
      return std::string(entry);
    }
  }
  return {};
}

bool is_safe_multimc_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.' || c == '_';
    if (!safe) return false;
  }
  return true;
}

std::string normalize_loader_version(std::string_view stored) {
  static const re2::RE2 forge(R"(([\d.]+)-forge-([\d.]+))");
  static const re2::RE2 other(R"((neoforge-)?([a-zA-Z0-9.-]+)(-beta)?)");
  const std::string_view trimmed = utils::trim(stored);
  if (trimmed.empty()) return std::string(stored);
  std::string version;
  if (re2::RE2::PartialMatch(trimmed, forge, nullptr, &version)) return version;
  if (re2::RE2::PartialMatch(trimmed, other, nullptr, &version)) return version;
  return std::string(stored);
}

utils::Result<void, InstanceError> check_export_request(const fs::path& version_folder,
                                                        const ExportModpackOptions& options) {
  if (utils::trim(options.name).empty()) return utils::fail(InstanceError::InvalidNameError);
  if (utils::trim(options.version).empty()) return utils::fail(InstanceError::ModpackManifestParseError);
  std::error_code error;
  const fs::file_status status = fs::status(version_folder, error);
  if (error || !fs::exists(status)) return utils::fail(InstanceError::FileNotFoundError);
  if (options.format == ModpackExportFormat::Modrinth && commands::has_multimc_components_file(version_folder)) {
    return utils::fail(InstanceError::ModpackExportComponentInstance);
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers::modpack
