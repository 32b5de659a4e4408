#pragma once
// The one gate for names that come from outside (pages, remote answers, archives, packs,
// manifests) before they touch the disk. A name is accepted only as a single ordinary
// component, or as a relative "/"-separated path of such components, that stays below the
// folder it is joined to on every system the files may travel to (Windows included: no
// drive, no device name, no trailing dot or space). The checks never change the text: a name
// is taken exactly as given or refused.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "utils/result.hpp"
#include "utils/text_hash.hpp"

namespace olvex::utils {

enum class PathFault {
  empty,                  // the text, or one of its components, is empty
  forbidden_character,    // NUL, ":" (drives, streams) or "\" (a second separator)
  absolute,               // begins with "/"
  dot_component,          // ".", ".." or " "
  trailing_dot_or_space,  // Windows drops these and would give another name
  device_name,            // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension
  separator,              // a "/" where a single component was asked for
  leaves_root,            // on the disk, a symbolic link leads out of the root folder
  unreadable,             // the disk could not be asked
};

struct PathGuardError {
  PathFault fault;
  std::string name;  // the refused text, whole
  std::string detail;  // for unreadable: the system's text

  friend bool operator==(const PathGuardError&, const PathGuardError&) = default;
};
// "unsafe relative path: <name>" (and the system's text for an unreadable disk).
std::string olvex_message(const PathGuardError& error);

// A single component: the rules below for one component, and no "/".
Result<void, PathGuardError> check_path_component(std::string_view name);

// A relative path: not empty; no NUL, ":" or "\"; not beginning with "/"; every "/"-separated
// component not empty (so no "//" and no trailing "/"), not ".", ".." or " ", not ending in
// "." or a space, and with a stem (the part before the first ".") that is no Windows device
// name in any letter case. Everything else is allowed, non-ASCII letters included.
Result<void, PathGuardError> check_relative_path(std::string_view relative);

// check_relative_path, then root joined with the path, refusing a path whose existing part
// reaches outside `root` through a symbolic link (a link that stays inside is followed). The
// part that does not exist yet is not looked at. The root itself may be a link.
Result<std::filesystem::path, PathGuardError> join_under_root(const std::filesystem::path& root,
                                                              std::string_view relative);
// The same checks without making the joined path, for a caller that only asks whether it may.
Result<void, PathGuardError> check_under_root(const std::filesystem::path& root, std::string_view relative);

// join_under_root for many paths under one root in one short pass (a loader's hundreds of
// libraries share a handful of folders): each folder is looked at on the disk once for the
// whole batch. What a folder was when first looked at stands for the rest of the batch, so a
// joiner is made for one pass and let go, not kept.
class RootJoiner {
 public:
  // Looked up by the text of a prefix, without a copy of it.
  using Seen = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  explicit RootJoiner(std::filesystem::path root);
  Result<std::filesystem::path, PathGuardError> join(std::string_view relative);
  // check_under_root in the same pass (a task group's thousands of destinations in a few folders).
  Result<void, PathGuardError> check(std::string_view relative);

 private:
  std::filesystem::path root_;
  // Joined folder prefixes that exist and are no link, and those that do not exist (or lie
  // under a file). A path's last component is not kept: a batch names each file once.
  Seen plain_;
  Seen missing_;
};

// The strict check that modpack import, MultiMC instances, channel sources, update planning
// and publishing apply to entry paths: check_relative_path's rules, answering the text
// unchanged, or "<format>: unsafe relative path: <text>", naming the format of the pack the
// path comes from ("CurseForge", "Modrinth", "MultiMC").
Result<std::string, std::string> sanitize_pack_path(std::string_view format, std::string_view text);

inline constexpr std::string_view kMultiMcFormat = "MultiMC";

// sanitize_pack_path for the paths of MultiMC instances and of the launcher's own channel
// packs: "MultiMC: unsafe relative path: <text>".
Result<std::string, std::string> sanitize_file_name(std::string_view text);

}  // namespace olvex::utils
