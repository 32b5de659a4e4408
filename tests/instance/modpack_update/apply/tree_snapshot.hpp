#pragma once
// Every entry below a folder as the commit tests compare trees: its kind, bytes, permission
// bits and link target, keyed by "/"-separated relative path. Folders count too, so an empty
// folder left or lost shows.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::testing {

struct TreeEntry {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link
  std::string bytes;  // a file's content, a link's target
  unsigned mode = 0;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TreeEntry& entry) {
  return out << entry.kind << " mode " << std::oct << entry.mode << std::dec << " \"" << entry.bytes << "\"";
}

using Tree = std::map<std::string, TreeEntry>;

// `skip` names a top-level entry left out (the update workspace, say).
inline Tree snapshot_tree(const std::filesystem::path& root, std::string_view skip = {}) {
  Tree tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const std::string relative = std::filesystem::relative(it->path(), root).generic_string();
    if (!skip.empty() && (relative == skip || relative.starts_with(std::string(skip) + "/"))) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    TreeEntry entry;
    entry.mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      entry.bytes = std::filesystem::read_symlink(it->path(), ec).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
    } else {
      entry.kind = 'f';
      entry.bytes = utils::read_file(it->path()).value_or("<unreadable>");
    }
    tree.emplace(relative, std::move(entry));
  }
  return tree;
}

}  // namespace olvex::instance::modpack_update::testing
