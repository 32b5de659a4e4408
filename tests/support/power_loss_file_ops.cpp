/*
 * Performs real file operations under a root while keeping a model of what a disk would hold after
 * a power loss. Operations pass admit(), go to the system and, on success, are recorded twice: in
 * `current_`, the tree as it stands, and in `changes_`, a journal whose entries become durable
 * through directory or file system syncs. File contents live apart in `files_`, as written and as
 * durable. power_cut() then rebuilds the root from these. Public methods take the mutex; the
 * private helpers expect it held.
 */
#include "support/power_loss_file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/tree_snapshot.hpp"

namespace olvex::test {
namespace {

namespace fs = std::filesystem;
using utils::fail;
using utils::IoError;
using utils::Result;

// "a/b/c" gives "a/b"; a name directly under the root gives "", which stands for the root itself.
std::string parent_of(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// True when the paths are the same or either one holds the other. The added slash keeps "ab" from
// counting as inside "a".
bool nested(const std::string& outer, const std::string& inner) {
  return outer == inner || inner.starts_with(outer + "/") || outer.starts_with(inner + "/");
}

bool within(const std::string& prefix, const std::string& path) {
  return path == prefix || path.starts_with(prefix + "/");
}

mode_t mode_of(const fs::path& path) {
  // lstat describes a link itself and not what it points to.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

mode_t mode_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  return info.st_mode & 07777;
}

IoError crash_error() { return IoError::from_errno(EIO); }

}  // namespace

PowerLossFileOps::PowerLossFileOps(fs::path root, std::size_t crash_step)
    : root_(fs::absolute(root).lexically_normal()), crash_step_(crash_step) {
  // A root given with a final slash has an empty file name; its parent path is the same folder
  // without the slash.
  if (!root_.has_filename()) root_ = root_.parent_path();
  for (const auto& [path, taken] : snapshot_tree(root_)) {
    Entry entry;
    entry.mode = taken.mode;
    switch (taken.kind) {
      case TreeEntry::Kind::Directory: entry.kind = Entry::Kind::Directory; break;
      case TreeEntry::Kind::Link:
        entry.kind = Entry::Kind::Link;
        entry.link = taken.bytes;
        break;
      case TreeEntry::Kind::File:
        entry.kind = Entry::Kind::File;
        entry.file = next_file_++;
        // What is there at the start counts as already on the disk, so written and durable begin
        // equal.
        files_[entry.file] = FileData{taken.bytes, taken.bytes, taken.mode, taken.mode};
        break;
    }
    initial_.emplace(path, entry);
  }
  current_ = initial_;
}

PowerLossFileOps::~PowerLossFileOps() = default;

std::size_t PowerLossFileOps::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

bool PowerLossFileOps::crashed() const {
  std::lock_guard lock(mutex_);
  return crashed_;
}

bool PowerLossFileOps::admit() {
  // Calls are counted even after the crash. With crash step 3 the third call is refused before it
  // touches the disk, and so are the fourth and fifth, as for a machine that is off.
  ++steps_;
  if (crashed_) return false;
  if (steps_ == crash_step_) {
    crashed_ = true;
    return false;
  }
  return true;
}

// The path below the root, "" for the root itself, or none outside it. With root /t/r,
// "/t/r/a/../b" gives "b" and "/t/x" gives none. The work is on the text alone; symbolic links are
// not followed.
std::optional<std::string> PowerLossFileOps::inside(const fs::path& path) const {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  const fs::path relative = absolute.lexically_relative(root_);
  if (relative.empty()) return std::nullopt;
  std::string text = relative.generic_string();
  if (text == ".") return std::string();
  if (text == ".." || text.starts_with("../")) return std::nullopt;
  while (text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<std::string> PowerLossFileOps::inside_at(int dir_fd, const std::string& name) const {
  std::error_code ec;
  // The kernel's link for the descriptor tells which folder it is open on now, so a name relative
  // to it can be placed in the tree.
  const fs::path folder =
      dir_fd == AT_FDCWD ? fs::current_path(ec) : fs::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), ec);
  if (ec) return std::nullopt;
  return inside(folder / name);
}

// `note` is set for the live tree, where a missing folder or name means the model has lost track.
// A replay of the durable changes leaves others out, so gaps are expected there and stay silent.
void PowerLossFileOps::apply(Image& image, const Change& change, bool note) {
  auto complain = [&](const std::string& what) {
    if (note) notes_.push_back(what);
  };
  auto erase_tree = [&](const std::string& path) {
    for (auto it = image.lower_bound(path); it != image.end() && within(path, it->first);) it = image.erase(it);
  };
  const std::string parent = parent_of(change.path);
  if (change.kind != Change::Kind::Rename && !parent.empty() && !image.contains(parent)) {
    complain("no folder " + parent + " for " + change.path);
  }
  switch (change.kind) {
    case Change::Kind::Create:
    case Change::Kind::Mkdir:
    case Change::Kind::Symlink: image[change.path] = change.entry; break;
    case Change::Kind::Unlink:
    case Change::Kind::Rmdir:
      if (!image.contains(change.path)) complain("removed unknown " + change.path);
      erase_tree(change.path);
      break;
    case Change::Kind::Rename: {
      if (!image.contains(change.path)) {
        complain("renamed unknown " + change.path);
        break;
      }
      Image moved;
      for (auto it = image.lower_bound(change.path); it != image.end() && within(change.path, it->first);) {
        moved.emplace(change.target + it->first.substr(change.path.size()), it->second);
        it = image.erase(it);
      }
      erase_tree(change.target);
      // merge() leaves names that are already present as they are, so what the target held has to
      // be erased before it.
      image.merge(moved);
      break;
    }
  }
}

// Finds the file identity behind a descriptor, or takes in a file that was opened without this
// FileOps. None for what lies outside the root.
std::optional<std::uint64_t> PowerLossFileOps::adopt(int fd) {
  if (const auto it = open_.find(fd); it != open_.end()) {
    struct stat now {};
    // Descriptor numbers are used again after a close, so a remembered one counts only while it
    // has the same device and inode.
    if (::fstat(fd, &now) == 0 && now.st_dev == it->second.device && now.st_ino == it->second.inode) {
      return it->second.file;
    }
    open_.erase(it);
  }
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  const auto relative = inside(opened);
  if (!relative || relative->empty()) return std::nullopt;
  // A file it knows, opened again beside it (to be flushed, say).
  if (const auto known = current_.find(*relative);
      known != current_.end() && known->second.kind == Entry::Kind::File) {
    // Both descriptors then share one identity, so a sync through the second also makes durable
    // what was written through the first.
    remember_open(fd, known->second.file);
    return known->second.file;
  }
  const std::uint64_t id = next_file_++;
  const mode_t made = mode_of(fd);
  // Whatever it held before this FileOps saw it is taken as its start.
  struct stat info {};
  std::string start;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    std::ifstream in(opened, std::ios::binary);
    start.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Its bytes count as written but not as durable, since no sync of them has been seen.
  files_[id] = FileData{start, "", made, made};
  remember_open(fd, id);
  adopted_.push_back(*relative);
  adopt_folders_of(*relative);
  record(Change{Change::Kind::Create, *relative, "", Entry{Entry::Kind::File, id, made, ""}});
  return id;
}

void PowerLossFileOps::remember_open(int fd, std::uint64_t file) {
  struct stat info {};
  ::fstat(fd, &info);
  open_[fd] = OpenFile{file, info.st_dev, info.st_ino};
}

void PowerLossFileOps::adopt_folders_of(const std::string& relative) {
  std::vector<std::string> missing;
  for (std::string folder = parent_of(relative); !folder.empty() && !current_.contains(folder);
       folder = parent_of(folder)) {
    missing.push_back(folder);
  }
  // The folders were collected from the deepest up and are recorded the other way: for "a/b/f"
  // first "a", then "a/b". Each finds its parent already in the model.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    record(Change{Change::Kind::Mkdir, *it, "", Entry{Entry::Kind::Directory, 0, mode_of(root_ / *it), ""}});
  }
}

// Takes in something on the disk that the model does not know, a folder with all it holds. Does
// nothing for a known name or one that is not there. Before a rename or removal it must run ahead
// of the real call, which takes the entry away from where it would be read.
void PowerLossFileOps::adopt_entry(const std::string& relative) {
  if (relative.empty() || current_.contains(relative)) return;
  struct stat info {};
  const fs::path path = root_ / relative;
  if (::lstat(path.c_str(), &info) != 0) return;
  adopted_.push_back(relative);
  adopt_folders_of(relative);
  if (S_ISDIR(info.st_mode)) {
    // The folder is recorded before its children, which need it as their parent.
    record(Change{Change::Kind::Mkdir, relative, "", Entry{Entry::Kind::Directory, 0, info.st_mode & 07777, ""}});
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      adopt_entry(relative + "/" + it->path().filename().string());
    }
    return;
  }
  if (S_ISLNK(info.st_mode)) {
    std::error_code ec;
    record(Change{Change::Kind::Symlink, relative, "", Entry{Entry::Kind::Link, 0, 0, fs::read_symlink(path, ec).string()}});
    return;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint64_t id = next_file_++;
  files_[id] = FileData{bytes, "", static_cast<mode_t>(info.st_mode & 07777), static_cast<mode_t>(info.st_mode & 07777)};
  record(Change{Change::Kind::Create, relative, "", Entry{Entry::Kind::File, id, static_cast<mode_t>(info.st_mode & 07777), ""}});
}

// The one way into the journal. Unknown parent folders are recorded first, then the change goes
// into the live tree and to the end of `changes_`; that order is the one a replay follows.
void PowerLossFileOps::record(Change change) {
  adopt_folders_of(change.kind == Change::Kind::Rename ? change.target : change.path);
  apply(current_, change, true);
  changes_.push_back(std::move(change));
}

void PowerLossFileOps::make_durable(std::size_t index) {
  if (changes_[index].durable) return;
  // Marked before the loop. The recursion goes only to smaller indexes, so it ends.
  changes_[index].durable = true;
  const Change& made = changes_[index];
  auto paths_of = [](const Change& change) {
    std::vector<std::string> paths{change.path};
    if (change.kind == Change::Kind::Rename) paths.push_back(change.target);
    return paths;
  };
  const auto mine = paths_of(made);
  // An entry cannot reach the disk before the folders it sits in, nor before the changes to
  // the same names that came first.
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    if (changes_[earlier].durable) continue;
    bool depends = false;
    for (const auto& theirs : paths_of(changes_[earlier])) {
      for (const auto& path : mine) depends = depends || nested(theirs, path);
    }
    // For "a" made, "a/tmp" created and then renamed to "a/f", making the rename durable pulls in
    // the creation and the folder as well. Contents are not pulled in: they need a sync of the
    // file.
    if (depends) make_durable(earlier);
  }
}

// Lays one possible outcome of the power loss over the root. DropUnsynced keeps only what was made
// durable; the other cut keeps everything done but tears the last write if no sync of its file
// followed.
void PowerLossFileOps::power_cut(Cut cut) {
  std::lock_guard lock(mutex_);
  Image image;
  std::map<std::uint64_t, std::pair<std::string, mode_t>> contents;
  if (cut == Cut::DropUnsynced) {
    image = initial_;
    for (const auto& change : changes_) {
      if (change.durable) apply(image, change, false);
    }
    // Names and contents are separate: a file created, written and renamed, with only its folder
    // synced, comes back under its new name but empty.
    for (const auto& [id, data] : files_) contents[id] = {data.durable, data.durable_mode};
  } else {
    image = current_;
    for (const auto& [id, data] : files_) contents[id] = {data.written, data.mode};
    if (last_write_ && !last_write_->synced_after) {
      auto& torn = contents[last_write_->file].first;
      // Half of the last write survives: 7 bytes written after 10 leave 10 + 3 = 13.
      torn.resize(last_write_->before + last_write_->length / 2);
    }
  }
  TreeSnapshot tree;
  for (const auto& [path, entry] : image) {
    TreeEntry laid;
    laid.mode = entry.mode;
    switch (entry.kind) {
      case Entry::Kind::Directory: laid.kind = TreeEntry::Kind::Directory; break;
      case Entry::Kind::Link:
        laid.kind = TreeEntry::Kind::Link;
        laid.bytes = entry.link;
        laid.mode = 0;
        break;
      case Entry::Kind::File:
        laid.kind = TreeEntry::Kind::File;
        laid.bytes = contents[entry.file].first;
        laid.mode = contents[entry.file].second;
        break;
    }
    // A folder the replay lost leaves its entries without a place: they are lost with it.
    const std::string parent = parent_of(path);
    // A folder's path sorts before the paths inside it, so by now it is settled whether the parent
    // was laid.
    if (!parent.empty() && !tree.contains(parent)) continue;
    tree.emplace(path, laid);
  }
  restore_tree(root_, tree);
}

// Compares the tree the model expects with the real one, so a test learns of changes that went
// past this FileOps. What was adopted since is part of the model and does not show here.
std::string PowerLossFileOps::untracked_changes() const {
  std::lock_guard lock(mutex_);
  TreeSnapshot expected;
  for (const auto& [path, entry] : current_) {
    TreeEntry laid;
    laid.mode = entry.mode;
    if (entry.kind == Entry::Kind::Directory) laid.kind = TreeEntry::Kind::Directory;
    if (entry.kind == Entry::Kind::Link) {
      laid.kind = TreeEntry::Kind::Link;
      laid.bytes = entry.link;
      laid.mode = 0;
    }
    if (entry.kind == Entry::Kind::File) {
      laid.kind = TreeEntry::Kind::File;
      laid.bytes = files_.at(entry.file).written;
      laid.mode = files_.at(entry.file).mode;
    }
    expected.emplace(path, laid);
  }
  return tree_difference(expected, snapshot_tree(root_));
}

Result<int, IoError> PowerLossFileOps::create_new(const fs::path& path, mode_t mode) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  auto fd = utils::system_file_ops().create_new(path, mode);
  if (!fd) return fd;
  if (const auto relative = inside(path)) {
    const std::uint64_t id = next_file_++;
    // The mode is read back from the file, as the umask may have cut it: 0666 under 022 gives
    // 0644.
    const mode_t made = mode_of(*fd);
    files_[id] = FileData{"", "", made, made};
    remember_open(*fd, id);
    record(Change{Change::Kind::Create, *relative, "", Entry{Entry::Kind::File, id, made, ""}});
  }
  return fd;
}

Result<int, IoError> PowerLossFileOps::create_new_at(int dir_fd, const std::string& name, mode_t mode) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  // A name outside the root still reaches the system below, but leaves no trace in the model.
  const auto relative = inside_at(dir_fd, name);
  auto fd = utils::system_file_ops().create_new_at(dir_fd, name, mode);
  if (!fd) return fd;
  if (relative) {
    const std::uint64_t id = next_file_++;
    const mode_t made = mode_of(*fd);
    files_[id] = FileData{"", "", made, made};
    remember_open(*fd, id);
    record(Change{Change::Kind::Create, *relative, "", Entry{Entry::Kind::File, id, made, ""}});
  }
  return fd;
}

Result<void, IoError> PowerLossFileOps::set_mode(int fd, mode_t mode) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  auto done = utils::system_file_ops().set_mode(fd, mode);
  if (done) {
    // Only the written mode changes; a power loss brings back the old one until the file is
    // synced.
    if (const auto id = adopt(fd)) files_[*id].mode = mode & 07777;
  }
  return done;
}

Result<std::size_t, IoError> PowerLossFileOps::write(int fd, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  // Must come before the write. Adopting reads what the file holds: with "ab" in it, writing "cd"
  // gives "abcd", but adopting afterwards would start from "abcd" and append "cd" again.
  const auto id = adopt(fd);
  auto written = utils::system_file_ops().write(fd, bytes);
  if (written) {
    if (id) {
      auto& data = files_[*id];
      last_write_ = LastWrite{*id, data.written.size(), *written, false};
      // A write may take fewer bytes than offered; only those it took are added.
      data.written.append(bytes.substr(0, *written));
    }
  }
  return written;
}

Result<void, IoError> PowerLossFileOps::sync(int fd) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  auto done = utils::system_file_ops().sync(fd);
  if (done) {
    if (const auto id = adopt(fd)) {
      auto& data = files_[*id];
      // Makes contents and mode durable but not the name, which waits for a sync of its folder.
      data.durable = data.written;
      data.durable_mode = data.mode;
      if (last_write_ && last_write_->file == *id) last_write_->synced_after = true;
    }
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::close(int fd) {
  std::lock_guard lock(mutex_);
  // Forgotten even when the step is refused, as the number may soon belong to another file. A
  // refused close still closes the real descriptor, so the test process does not leak it.
  open_.erase(fd);
  if (!admit()) {
    ::close(fd);
    return fail(crash_error());
  }
  return utils::system_file_ops().close(fd);
}

Result<void, IoError> PowerLossFileOps::rename(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  const auto source = inside(from);
  const auto target = inside(to);
  // Done while the source is still at its old place on the disk, so that the rename has a known
  // entry to move.
  if (source && target) adopt_entry(*source);
  auto done = utils::system_file_ops().rename(from, to);
  if (done) {
    if (source && target) {
      record(Change{Change::Kind::Rename, *source, *target, {}});
    } else if (source || target) {
      // With one end outside the root the model cannot follow the move; it is noted and the tree
      // stays as it was.
      notes_.push_back("rename across the root: " + from.string() + " -> " + to.string());
    }
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::rename_at(int from_dir, const std::string& from, int to_dir,
                                                  const std::string& to, bool replace) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  const auto source = inside_at(from_dir, from);
  const auto target = inside_at(to_dir, to);
  if (source && target) adopt_entry(*source);
  // With `replace` false the system may refuse a target that exists; a failed call records
  // nothing.
  auto done = utils::system_file_ops().rename_at(from_dir, from, to_dir, to, replace);
  if (done) {
    if (source && target) {
      record(Change{Change::Kind::Rename, *source, *target, {}});
    } else if (source || target) {
      notes_.push_back("rename across the root: " + from + " -> " + to);
    }
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::remove(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  // A file the model has not met becomes a creation followed by a removal, and not the removal of
  // an unknown name.
  if (const auto relative = inside(path)) adopt_entry(*relative);
  auto done = utils::system_file_ops().remove(path);
  if (done) {
    if (const auto relative = inside(path)) record(Change{Change::Kind::Unlink, *relative, "", {}});
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::remove_at(int dir_fd, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  const auto relative = inside_at(dir_fd, name);
  if (relative) adopt_entry(*relative);
  auto done = utils::system_file_ops().remove_at(dir_fd, name);
  if (done && relative) record(Change{Change::Kind::Unlink, *relative, "", {}});
  return done;
}

Result<void, IoError> PowerLossFileOps::remove_directory(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  if (const auto relative = inside(path)) adopt_entry(*relative);
  auto done = utils::system_file_ops().remove_directory(path);
  if (done) {
    if (const auto relative = inside(path)) record(Change{Change::Kind::Rmdir, *relative, "", {}});
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::create_directory(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  auto done = utils::system_file_ops().create_directory(path);
  if (done) {
    if (const auto relative = inside(path)) {
      // The mode comes from the folder just made, after the umask.
      record(Change{Change::Kind::Mkdir, *relative, "", Entry{Entry::Kind::Directory, 0, mode_of(path), ""}});
    }
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::create_directory_at(int dir_fd, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  const auto relative = inside_at(dir_fd, name);
  auto done = utils::system_file_ops().create_directory_at(dir_fd, name);
  if (done && relative) {
    record(Change{Change::Kind::Mkdir, *relative, "", Entry{Entry::Kind::Directory, 0, mode_of(root_ / *relative), ""}});
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  const auto relative = inside_at(dir_fd, name);
  auto done = utils::system_file_ops().symlink_at(target, dir_fd, name);
  // The target is kept as the text given and is not resolved, just as the link itself holds it.
  if (done && relative) record(Change{Change::Kind::Symlink, *relative, "", Entry{Entry::Kind::Link, 0, 0, target}});
  return done;
}

Result<void, IoError> PowerLossFileOps::sync_directory(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  auto done = utils::system_file_ops().sync_directory(path);
  if (done) {
    if (const auto folder = inside(path)) {
      for (std::size_t index = 0; index < changes_.size(); ++index) {
        const Change& change = changes_[index];
        // A rename counts for the folder it lands in. After "a/x" moves to "b/x", syncing "b"
        // makes it durable, while syncing "a" alone does not.
        const std::string& lands = change.kind == Change::Kind::Rename ? change.target : change.path;
        // Only direct entries count: a sync of "a" covers "a/f" but not "a/b/g". make_durable()
        // adds the earlier changes these rest on.
        if (!change.durable && parent_of(lands) == *folder) make_durable(index);
      }
    }
  }
  return done;
}

Result<void, IoError> PowerLossFileOps::sync_file_system(int fd) {
  std::lock_guard lock(mutex_);
  if (!admit()) return fail(crash_error());
  if (::syncfs(fd) != 0) return fail(IoError::last_os_error());
  // The file system holds all of it now, whichever way it was written: what was made beside
  // this FileOps is taken in first.
  for (const auto& entry : snapshot_tree(root_)) adopt_entry(entry.first);
  // Every change is marked, so the order between them needs no working out here. Contents and
  // modes follow, and the last write can no longer be torn.
  for (auto& change : changes_) change.durable = true;
  for (auto& file : files_) {
    file.second.durable = file.second.written;
    file.second.durable_mode = file.second.mode;
  }
  if (last_write_) last_write_->synced_after = true;
  return utils::ok;
}

}  // namespace olvex::test
