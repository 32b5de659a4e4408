#pragma once
// The folders whose entries a commit step changed (a file renamed in or out, a folder made or
// removed), flushed together once the step is done rather than after every file: after a power
// cut, a record written later never describes a rename the disk has lost.
//
// A step of thousands of files works in a few folders, so each folder is also opened once and
// held: a file is then looked up, or renamed, by its one name in the open folder instead of by
// walking its whole path from the root again for every call. Every folder the step makes or
// removes goes through this table, which keeps what it holds true for the step's own changes;
// a folder removed behind its back makes a call through its handle fail ENOENT, and the caller
// then forgets the handle and goes by the path.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::instance::modpack_update::apply {

class TouchedFolders {
 public:
  // Faults name their path against `root` (the instance folder).
  TouchedFolders(const std::filesystem::path& root, utils::FileOps& ops) : root_(root), ops_(ops) {}

  // Makes `folder` and its missing ancestors, noting the parent of each one made. A failure is
  // a file fault naming `folder`.
  utils::Result<void, utils::IoError> make(const std::filesystem::path& folder);
  void touch(const std::filesystem::path& folder);
  // The folder is gone (removed): its parent changed instead.
  void removed(const std::filesystem::path& folder);
  // Flushes every noted folder; a failure is a file fault naming it.
  utils::Result<void, utils::IoError> flush();

  // The open folder at `folder`, opened on first use; -1 when it cannot be opened (missing, not
  // a folder, no access), which is remembered until this table makes the folder. A few dozen
  // folders are held at once, not every folder a step ever used: the handle is good until the
  // table's next call.
  int handle(const std::filesystem::path& folder);
  // Closes the handle of `folder` (it answered ENOENT); the next use opens it again.
  void forget(const std::filesystem::path& folder);
  // Whether `path` names a regular file, links followed (as stat(2)), looked up in its folder's
  // handle; false without a lookup while its folder is remembered as one that cannot be opened.
  bool regular_file(const std::filesystem::path& path);
  // The same for the entry `name` (one path component) of `folder`.
  bool regular_file(const std::filesystem::path& folder, const std::string& name);
  // Renames `from` to `to` through their folders' handles, by path when a folder has none or its
  // handle went stale. The folders are neither made nor noted.
  utils::Result<void, utils::IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to);

 private:
  // Starts the table afresh when it holds its bound, so that the handles one call takes next
  // stay open for that call.
  void trim();
  // The handle of `folder`, opened when not held yet; never closes another.
  int held(const std::filesystem::path& folder);
  // `folder` was found not to open for want of the folder itself, not of descriptors.
  bool unopenable(const std::filesystem::path& folder) const;

  std::filesystem::path root_;
  utils::FileOps& ops_;
  std::set<std::filesystem::path> touched_;
  // The last two folders noted, as text: a step's renames go back and forth between the same two
  // folders, and each note would otherwise compare paths component by component in the set.
  std::string recent_[2];
  // By the folder's path as text (a path compares component by component); null: the folder
  // could not be opened.
  std::map<std::string, std::unique_ptr<utils::UniqueFd>, std::less<>> handles_;
};

}  // namespace olvex::instance::modpack_update::apply
