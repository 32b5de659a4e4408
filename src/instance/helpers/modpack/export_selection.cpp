/*
 * Decides by relative path which entries of an instance folder are reported, and holds the smaller
 * checks an export makes. The walks share one loop: walk_instance_files calls
 * walk_instance_subtree, which calls walk_instance_entries, where folders are opened, names become
 * "/"-separated paths, excluded entries are dropped and the rest go to the visitor. Exclusion and
 * default selection both use a table of exact paths plus a PatternSet, but the walk asks only
 * about exclusion. Nothing is kept between calls except tables and expressions that are built once
 * and then only read.
 */
#include "instance/helpers/modpack/export_selection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
  // Compared with the whole relative path, letter case included: "logs" drops the top-level
  // folder, while "config/logs" and "saves/World/data" stay. The contents of a listed folder are
  // not matched here; they are missing from a walk because the folder is never entered. A direct
  // question about "logs/notes.txt" is therefore answered with "not excluded".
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
// One pass over the text instead of one per pattern; the walk asks this for every entry, so a
// text that lacks every literal the patterns need is answered without the expression.
class PatternSet {
 public:
  using Needed = bool (*)(std::string_view text) noexcept;
  // `needed` must accept every text that one of the patterns can match. If it answers false for
  // such a text, the expression is never run and the match is silently lost.
  PatternSet(std::initializer_list<const char*> texts, Needed needed) : combined_(join(texts)), needed_(needed) {}
  bool any_match(std::string_view text) const { return needed_(text) && re2::RE2::PartialMatch(text, combined_); }

 private:
  // Gives each pattern its own group, so "a$" and "^b" become "(?:a$)|(?:^b)".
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
  Needed needed_;
};

// What a match of one of the exclusion patterns cannot do without: "$" is the end of the text
// alone, and ".*" may be empty, so each pattern needs its literal at the end, at the start or
// (for "natives-") anywhere.
bool may_be_excluded(std::string_view text) noexcept {
  return text.ends_with(".log") || text.ends_with("-natives") || text.find("natives-") != std::string_view::npos ||
         text.starts_with("._") || text.ends_with(".dat_old") || text.ends_with(".old") ||
         text.ends_with(".BakaCoreInfo");
}

const PatternSet& exclusion_patterns() {
  // The text is the whole relative path, so "^" ties "._" to the top level: "._x" matches,
  // "mods/._x" does not. "natives-" has no such tie and also matches in
  // "config/natives-linux/x.txt". A pattern added here needs its literal in may_be_excluded too.
  static const PatternSet patterns{{R"(.*\.log$)", R"(.*-natives$)", R"(natives-.*$)", R"(^\._.*)", R"(.*\.dat_old$)",
                                    R"(.*\.old$)", R"(.*\.BakaCoreInfo$)"},
                                   may_be_excluded};
  return patterns;
}

// Holds both files and folders. A folder added here also needs a pattern and a prefix in the two
// functions below; without them only the folder's own path is selected, not what lies in it.
constexpr std::array<std::string_view, 9> kDefaultInclusions{
    "fonts", "saves", "servers.dat", "options.txt", "blueprints", "optionsof.txt", "journeymap", "optionsshaders.txt",
    "mods/VoxelMods"};

// The closing "/" keeps neighbours out: "saves/World" passes, "saves2/World" does not. The bare
// folder name "saves" does not pass either; the list above covers it.
bool may_be_included(std::string_view text) noexcept {
  return text.starts_with("fonts/") || text.starts_with("saves/") || text.starts_with("blueprints/") ||
         text.starts_with("journeymap/") || text.starts_with("mods/VoxelMods/");
}

const PatternSet& default_inclusion_patterns() {
  static const PatternSet patterns{
      {"^fonts/.*$", "^saves/.*$", "^blueprints/.*$", "^journeymap/.*$", "^mods/VoxelMods/.*$"}, may_be_included};
  return patterns;
}

// closedir also closes the descriptor that fdopendir took over, so an OpenFolder needs no other
// clean-up.
struct FolderCloser {
  void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// A folder of the walk, opened by its whole path as the system resolves it (so one that is too
// deep for the system stays unreadable to every later step too); `no_follow` for the folders
// below the root, which the walk saw as folders, never as links.
OpenFolder open_folder(const std::string& path, bool no_follow, int& error) {
  // O_DIRECTORY makes the open fail on anything but a folder. O_NOFOLLOW covers only the last part
  // of the path: a folder replaced by a link after it was listed is refused, while links further
  // up are still resolved.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // On success the stream owns the descriptor. On failure it is still ours to close, and errno is
  // saved first because close may change it. The empty OpenFolder then tells the caller to read
  // `error`.
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    error = errno;
    ::close(fd);
  }
  return OpenFolder(folder);
}

fs::file_type type_from_mode(mode_t mode) noexcept {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISBLK(mode)) return fs::file_type::block;
  // Not `none`, which unfollowed_type uses for a failed look-up.
  return fs::file_type::unknown;
}

// The entry's own type, a link as a link: from the folder record where it tells one, so that a
// walk costs no look-up per file; otherwise one look-up relative to the open folder.
fs::file_type unfollowed_type(DIR* folder, const dirent& entry, int& error) {
  // Some file systems give DT_UNKNOWN for every entry; that falls through to the look-up below.
  switch (entry.d_type) {
    case DT_REG: return fs::file_type::regular;
    case DT_DIR: return fs::file_type::directory;
    case DT_LNK: return fs::file_type::symlink;
    case DT_FIFO: return fs::file_type::fifo;
    case DT_SOCK: return fs::file_type::socket;
    case DT_CHR: return fs::file_type::character;
    case DT_BLK: return fs::file_type::block;
    default: break;
  }
  struct stat info {};
  // Fails, for example, when the entry was deleted after it was listed. `none` marks this for the
  // caller, and `error` is written only in this case.
  if (::fstatat(::dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return fs::file_type::none;
  }
  return type_from_mode(info.st_mode);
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
  // "<name>.json" and "<name>.jar" without making either text: every walked entry asks this.
  if (!ascii_iequals(relative.substr(0, version_name.size()), version_name)) return false;
  // The min keeps the start within the text, since substr throws when it lies past the end. With
  // the version "Pack", "pack.JAR" leaves ".JAR" and is a launcher file; "Pack-old.jar" leaves
  // "-old.jar" and is not.
  const std::string_view rest = relative.substr(std::min(version_name.size(), relative.size()));
  return ascii_iequals(rest, ".json") || ascii_iequals(rest, ".jar");
}

bool is_excluded_instance_path(std::string_view relative, std::string_view version_name) {
  // Interrupted saves are recognised by the last part alone, so they are found at any depth; the
  // other tests need the whole path. The expression comes last because it costs the most.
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
  // The start has one spelling here, used for the disk and for the reported paths, and every kept
  // folder is entered.
  return walk_instance_entries(root, start, start, version_name, unreadable, [&](const WalkedEntry& entry) {
    visit(entry.relative, entry.type);
    return true;
  });
}

utils::Result<void, std::string> walk_instance_entries(const fs::path& root, std::string_view start_on_disk,
                                                       std::string_view start_relative, std::string_view version_name,
                                                       UnreadableEntries unreadable,
                                                       const std::function<bool(const WalkedEntry& entry)>& visit) {
  const bool skip = unreadable == UnreadableEntries::Skip;
  std::error_code error;
  const bool root_is_folder = fs::is_directory(root, error);
  // Tested before `skip` has any say, so this failure is returned in both modes.
  if (error) return utils::fail(error.message());
  const fs::path first = start_on_disk.empty() ? root : root / fs::path(std::string(start_on_disk));
  if (!start_on_disk.empty()) {
    // symlink_status does not follow a link, so a start folder that is itself a link counts as no
    // folder. Under Skip that is a success without a single visit.
    const fs::file_status status = fs::symlink_status(first, error);
    if (error || !fs::is_directory(status)) {
      if (skip) return utils::ok;
      return utils::fail(error ? error.message() : std::string("Not a directory"));
    }
  } else {
    // Only a walk from the root visits its starting point; a walk from a start folder reports just
    // the contents. A root that is no folder is reported once as a regular file, and the walk ends
    // there.
    const std::string whole;
    const fs::file_type type = root_is_folder ? fs::file_type::directory : fs::file_type::regular;
    const bool enter = visit(WalkedEntry{whole, type, ""});
    if (!root_is_folder || !enter) return utils::ok;
  }
  // One open folder per level, with its path as the system opens it and its path relative to
  // `root`: depth first, each entry visited before its contents.
  struct Level {
    OpenFolder folder;
    std::string path;    // ends in "/"
    std::string prefix;  // "" or ending in "/"
  };
  int code = 0;
  std::vector<Level> open;
  {
    std::string path = first.string();
    // The root itself may be a link to a folder; a start folder may not.
    OpenFolder folder = open_folder(path, !start_on_disk.empty(), code);
    if (!folder) {
      if (skip) return utils::ok;
      return utils::fail(system_text(code));
    }
    if (!path.ends_with('/')) path += '/';
    // For a folder named "a\b" on disk and "a/b" in the walk, the path ends in "a\b/" and the
    // prefix is "a/b/".
    std::string prefix = start_on_disk.empty() ? "" : std::string(start_relative) + "/";
    open.push_back(Level{std::move(folder), std::move(path), std::move(prefix)});
  }
  std::string relative;
  while (!open.empty()) {
    // This reference is invalid once push_back below grows the vector, so the push has to stay the
    // last step of a round.
    Level& level = open.back();
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // only a cleared errno tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(level.folder.get());
    if (entry == nullptr) {
      // The folder's end, or a read that failed: what it still holds is left out.
      if (errno != 0 && !skip) return utils::fail(system_text(errno));
      // Closes the folder and goes on with its parent where that one's listing stopped.
      // Descriptors in use thus grow with depth, not with the number of folders.
      open.pop_back();
      continue;
    }
    const std::string_view name(entry->d_name);
    if (name.empty() || name == "." || name == "..") continue;
    relative.assign(level.prefix).append(name);
    // Exclusions and the visitor see "/" only. The path used for opening is built from the raw
    // name further down, as the changed one would not exist on disk.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Links are listed as what they are, never entered.
    const fs::file_type type = unfollowed_type(level.folder.get(), *entry, code);
    // Comes before the exclusion test, so under EndWalk even an excluded name ends the walk when
    // its type cannot be found.
    if (type == fs::file_type::none) {
      if (!skip) return utils::fail(system_text(code));
      continue;
    }
    // Skipping a folder here, before the visit and the open, is what leaves out everything below
    // it.
    if (is_excluded_instance_path(relative, version_name)) continue;
    // The entry only borrows: `relative` is overwritten in the next round and the name belongs to
    // the folder stream. A visitor must copy what it wants to keep.
    const bool enter = visit(WalkedEntry{relative, type, entry->d_name});
    // A link has the type symlink even when it points to a folder, so it stops here.
    if (type != fs::file_type::directory || !enter) continue;
    std::string path = level.path;
    path.append(name);
    OpenFolder inner = open_folder(path, true, code);
    if (!inner) {
      // The visitor has already been told of this folder; under Skip it simply gets no contents
      // for it.
      if (!skip) return utils::fail(system_text(code));
      continue;
    }
    path += '/';
    std::string prefix = relative + "/";
    open.push_back(Level{std::move(inner), std::move(path), std::move(prefix)});
  }
  return utils::ok;
}

std::string default_selection_entry(std::string_view relative) {
  const bool listed = std::find(kDefaultInclusions.begin(), kDefaultInclusions.end(), relative) !=
                      kDefaultInclusions.end();
  // Needed although the loop compares the same names: without it "options.txt/x" would be taken as
  // lying under the file entry "options.txt".
  if (!listed && !default_inclusion_patterns().any_match(relative)) return {};
  for (std::string_view entry : kDefaultInclusions) {
    if (relative == entry) return std::string(entry);
    // The size test guards the index, and the "/" must follow directly. For
    // "saves/World/level.dat" the entry "saves" has 5 characters and position 5 is "/", so "saves"
    // is returned.
    if (relative.size() > entry.size() && relative.starts_with(entry) && relative[entry.size()] == '/') {
      return std::string(entry);
    }
  }
  return {};
}

bool is_safe_multimc_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Goes byte by byte with fixed ranges, so the locale plays no part and each non-ASCII character
  // is refused through its bytes. Leading dots and dashes pass.
  for (char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.' || c == '_';
    if (!safe) return false;
  }
  return true;
}

std::string normalize_loader_version(std::string_view stored) {
  static const re2::RE2 forge(R"(([\d.]+)-forge-([\d.]+))");
  // The class holds letters, digits, "." and "-" but not "+", which is why "0.16.9+build.1" stops
  // at "0.16.9".
  static const re2::RE2 other(R"((neoforge-)?([a-zA-Z0-9.-]+)(-beta)?)");
  const std::string_view trimmed = utils::trim(stored);
  if (trimmed.empty()) return std::string(stored);
  std::string version;
  // Has to be tried first: the other expression would take "1.20.1-forge-47.2.0" whole, as all its
  // characters are in the class. The null argument discards the first group, here "1.20.1".
  if (re2::RE2::PartialMatch(trimmed, forge, nullptr, &version)) return version;
  if (re2::RE2::PartialMatch(trimmed, other, nullptr, &version)) return version;
  // Reached when no character fits, as in "++"; the text goes back untrimmed.
  return std::string(stored);
}

utils::Result<void, InstanceError> check_export_request(const fs::path& version_folder,
                                                        const ExportModpackOptions& options) {
  // Trimming serves the test only; the options keep their outer white space.
  if (utils::trim(options.name).empty()) return utils::fail(InstanceError::InvalidNameError);
  if (utils::trim(options.version).empty()) return utils::fail(InstanceError::ModpackManifestParseError);
  std::error_code error;
  // status follows links, so a version folder that is a link to an existing one passes.
  const fs::file_status status = fs::status(version_folder, error);
  if (error || !fs::exists(status)) return utils::fail(InstanceError::FileNotFoundError);
  // Asked last, once the folder is known to exist, and only for Modrinth; other formats accept a
  // component instance.
  if (options.format == ModpackExportFormat::Modrinth && commands::has_multimc_components_file(version_folder)) {
    return utils::fail(InstanceError::ModpackExportComponentInstance);
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers::modpack
