/*
 * Turns a folder tree into a sorted map of relative paths, and such a map back into a folder tree.
 * A recursive walk fills the map, comparing and cutting out a part work on the map alone, and
 * restoring empties the target before replaying the map in key order. The replay leans on that
 * order: a folder's path is a prefix of its entries' paths and so sorts before them.
 */
#include "support/tree_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace olvex::test {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records one folder's children and calls itself for each subfolder, with `prefix` as the path so
// far: child "b" under prefix "a" becomes "a/b", under an empty prefix just "b".
void take(const fs::path& folder, const std::string& prefix, const std::set<std::string>& left_out,
          TreeSnapshot& tree) {
  std::error_code ec;
  std::vector<fs::path> children;
  // The listing is complete before a child is visited, so the recursion holds no directory handle
  // open however deep the tree goes.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  // Catches a folder that could not be opened as well as a listing that broke off partway, since
  // both leave their error in `ec`.
  if (ec) throw std::runtime_error("cannot list " + folder.string() + ": " + ec.message());
  for (const auto& child : children) {
    const std::string relative = prefix.empty() ? child.filename().string() : prefix + "/" + child.filename().string();
    // Skipping ahead of the recursion also drops what lies below a left-out folder. The whole
    // relative path must match: "b" does not leave out "a/b".
    if (left_out.contains(relative)) continue;
    struct stat info {};
    // lstat looks at a link itself, so a dangling link is still recorded and a link to a folder is
    // not walked into.
    if (::lstat(child.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + child.string());
    TreeEntry entry;
    entry.mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
      entry.kind = TreeEntry::Kind::Link;
      entry.mode = 0;  // a link's own bits mean nothing on Linux
      entry.bytes = fs::read_symlink(child).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = TreeEntry::Kind::Directory;
    } else {
      entry.kind = TreeEntry::Kind::File;
      entry.bytes = read_bytes(child);
    }
    tree.emplace(relative, entry);
    if (entry.kind == TreeEntry::Kind::Directory) take(child, relative, left_out, tree);
  }
}

std::string describe(const TreeEntry& entry) {
  std::ostringstream out;
  switch (entry.kind) {
    case TreeEntry::Kind::File:
      out << "file of " << entry.bytes.size() << " bytes";
      if (entry.bytes.size() <= 40) out << " \"" << entry.bytes << "\"";
      break;
    case TreeEntry::Kind::Directory: out << "folder"; break;
    case TreeEntry::Kind::Link: out << "link to \"" << entry.bytes << "\""; break;
  }
  out << " mode " << std::oct << entry.mode;
  return out.str();
}

}  // namespace

TreeSnapshot snapshot_tree(const fs::path& root, const std::set<std::string>& left_out) {
  TreeSnapshot tree;
  take(root, "", left_out, tree);
  return tree;
}

TreeSnapshot subtree(const TreeSnapshot& tree, const std::string& prefix) {
  TreeSnapshot part;
  // The slash keeps neighbours out: for prefix "a", "a/x" is taken as "x", while "ab" and "a"
  // itself are not. Keys sharing the lead sit together in the map, so the loop can stop at the
  // first that lacks it.
  const std::string lead = prefix + "/";
  for (auto it = tree.lower_bound(lead); it != tree.end() && it->first.starts_with(lead); ++it) {
    part.emplace(it->first.substr(lead.size()), it->second);
  }
  return part;
}

std::string tree_difference(const TreeSnapshot& expected, const TreeSnapshot& actual) {
  std::ostringstream out;
  int shown = 0;
  auto note = [&](const std::string& line) {
    // Counts past the limit without printing: 11 differences give eight lines and then "... 3
    // more".
    if (shown++ < 8) out << line << "\n";
  };
  for (const auto& [path, entry] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      note("missing " + path + " (" + describe(entry) + ")");
    } else if (!(found->second == entry)) {
      note("changed " + path + ": expected " + describe(entry) + ", found " + describe(found->second));
    }
  }
  for (const auto& [path, entry] : actual) {
    if (!expected.contains(path)) note("unexpected " + path + " (" + describe(entry) + ")");
  }
  if (shown > 8) out << "... " << (shown - 8) << " more\n";
  return out.str();
}

void make_tree_writable(const fs::path& root) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a folder ends here and nothing outside the
  // tree has its permissions changed.
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  // Comes before the listing, which would fail on a folder its owner may not read or search.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  std::vector<fs::path> children;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  for (const auto& child : children) make_tree_writable(child);
}

void restore_tree(const fs::path& root, const TreeSnapshot& tree) {
  std::error_code ec;
  // Entries cannot be removed from a folder that its owner may not write to, so the bits are
  // opened up before the clearing below.
  make_tree_writable(root);
  fs::create_directories(root, ec);
  std::vector<fs::path> children;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  for (const auto& child : children) {
    fs::remove_all(child, ec);
    if (ec) throw std::runtime_error("cannot clear " + child.string() + ": " + ec.message());
  }
  // Folders get their bits last, once everything inside them is written.
  std::vector<std::pair<fs::path, mode_t>> folders;
  for (const auto& [relative, entry] : tree) {  // a map: every folder comes before its entries
    const fs::path path = root / relative;
    switch (entry.kind) {
      case TreeEntry::Kind::Directory:
        fs::create_directory(path, ec);
        if (ec) throw std::runtime_error("cannot create " + path.string() + ": " + ec.message());
        folders.emplace_back(path, entry.mode);
        break;
      case TreeEntry::Kind::Link:
        fs::create_symlink(entry.bytes, path, ec);
        if (ec) throw std::runtime_error("cannot link " + path.string() + ": " + ec.message());
        break;
      case TreeEntry::Kind::File: {
        {
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
          if (!out) throw std::runtime_error("cannot write " + path.string());
        }
        // Set explicitly because the umask cuts the mode a new file is created with; the block
        // above has closed the stream by now.
        if (::chmod(path.c_str(), entry.mode) != 0) throw std::runtime_error("cannot chmod " + path.string());
        break;
      }
    }
  }
  // Backwards means inner folders first: if "a" lost its search bit before "a/b" was handled, the
  // chmod of "a/b" would fail.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (::chmod(it->first.c_str(), it->second) != 0) throw std::runtime_error("cannot chmod " + it->first.string());
  }
}

}  // namespace olvex::test
