#pragma once
// The mark of an instance creation under way. A creation writes it into its new version folder
// right after making the folder and removes it as its last step, so a folder that still holds
// it after the creation's process ended was cut off by a crash or a kill. Such a folder holds no
// instance anything lists (the scan needs the version JSON and the client jar), yet its name
// would count as taken for good: the start-up scan and a later creation of the same name remove
// it. A folder without the mark is never removed here, whatever it holds.
//
//   auto claim = CreationClaim::take(versions, name);   // none: a creation of that name runs
//   claim->sweep_interrupted();                         // stale marked folders of that name go
//   ... make versions/<name>, write_creation_mark, ... , remove_creation_mark

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers {

inline constexpr std::string_view kCreationMarkName = ".olvex-creating";

// One name of one "versions" folder (letter case ignored, as the name check does) held by a
// creation or a sweep of this process for the life of the object, so that a sweep never removes
// the folder of a creation that is still running here.
class CreationClaim {
 public:
  // None when the name is held already.
  static std::optional<CreationClaim> take(const std::filesystem::path& versions, std::string_view name);
  ~CreationClaim();
  CreationClaim(CreationClaim&& other) noexcept;
  CreationClaim& operator=(CreationClaim&&) = delete;
  CreationClaim(const CreationClaim&) = delete;
  CreationClaim& operator=(const CreationClaim&) = delete;

  // Removes every folder of the versions folder whose name is the held one in any letter case
  // and that holds the mark and no finished instance (see sweep_interrupted_creation). Blocking.
  void sweep_interrupted() const;

 private:
  CreationClaim(std::filesystem::path versions, std::string lower_name, std::string key)
      : versions_(std::move(versions)), lower_name_(std::move(lower_name)), key_(std::move(key)) {}

  std::filesystem::path versions_;
  std::string lower_name_;
  std::string key_;  // empty once moved from
};

// Writes the mark into `version_dir`, a file that must not exist yet.
utils::Result<void, utils::IoError> write_creation_mark(const std::filesystem::path& version_dir, utils::FileOps& ops);
utils::Result<void, utils::IoError> remove_creation_mark(const std::filesystem::path& version_dir, utils::FileOps& ops);

// The folder `versions`/`name` when it holds the mark and no creation of this process holds its
// name: without a finished instance (its version JSON and client jar, "<name>.json" and
// "<name>.jar") it is removed whole, without following links, and logged; with one, only the
// mark goes. Answers whether the folder was removed. Blocking; never fails (a folder that cannot
// be removed stays, logged).
bool sweep_interrupted_creation(const std::filesystem::path& versions, const std::string& name);

}  // namespace olvex::instance::helpers
