#pragma once
// The folders whose entries a commit step changed (a file renamed in or out, a folder made or
// removed), flushed together once the step is done rather than after every file: after a power
// cut, a record written later never describes a rename the disk has lost.

#include <filesystem>
#include <set>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

class TouchedFolders {
 public:
  // Faults name their path against `root` (the instance folder).
  TouchedFolders(const std::filesystem::path& root, utils::FileOps& ops) : root_(root), ops_(ops) {}

  // Makes `folder` and its missing ancestors, noting the parent of each one made. A failure is
  // a file fault naming `folder`.
  utils::Result<void, utils::IoError> make(const std::filesystem::path& folder);
  void touch(const std::filesystem::path& folder) { touched_.insert(folder); }
  // The folder is gone (removed): its parent changed instead.
  void removed(const std::filesystem::path& folder);
  // Flushes every noted folder; a failure is a file fault naming it.
  utils::Result<void, utils::IoError> flush();

 private:
  std::filesystem::path root_;
  utils::FileOps& ops_;
  std::set<std::filesystem::path> touched_;
};

}  // namespace olvex::instance::modpack_update::apply
