#pragma once
// What the refresh remembers of the instance folders it has unified, so that a folder whose
// files have not changed since is taken as it was, from the metadata of its files alone: no
// version JSON parsed, no archive opened, no record read or compared.
//
// That is exact, not a guess. Unification is a function of the version JSON, the client jar,
// the record in "olvexcfg.json" and, for the isolation lock, the effective game settings (which
// the caller checks again every time). With all three files as they were, and the record file
// holding exactly the bytes its record encodes to, it gives the same record and saves nothing.
// A folder is only remembered when that holds: its name already is its version JSON's id, no
// loader or OptiFine install is pending (those move on with the refresh's `recover` flag and
// the installers), nothing changed while it was unified, and every file's last change is old
// enough that a later one shows in its times (utils/file_stamp.hpp). Anything else is unified
// in full, as it would be without the memo.
//
// One memo per application, reached only under the loader life-cycle guard, which every scan
// holds: it needs no lock of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/file_stamp.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers {

// The two version files of a folder as the scan found them.
struct VersionFileStamps {
  utils::FileStamp version_json;
  utils::FileStamp client_jar;
  friend bool operator==(const VersionFileStamps&, const VersionFileStamps&) = default;
};

class UnifyMemo {
 public:
  // The record remembered for `folder` (its path as text), when its version files carry
  // `stamps` and its record file `record_file`, as they did when it was remembered. The game
  // directory name is not set. The folder counts as seen by the current walk.
  const Instance* unchanged(const std::string& folder, const VersionFileStamps& stamps,
                            const std::optional<utils::FileStamp>& record_file);

  // After a full unification of `folder` whose version files carried `before` when it started
  // and that gave `record`: remembers the folder when the conditions above hold, forgets it
  // otherwise. Reads the record file back, on the blocking pool.
  boost::asio::awaitable<void> remember(std::filesystem::path folder, VersionFileStamps before, Instance record);

  void forget(const std::filesystem::path& folder);

  // Around one walk of a "versions" folder: the folders of it that the walk neither took from
  // the memo nor remembered anew are forgotten at its end.
  void begin_walk(const std::filesystem::path& versions);
  void end_walk(const std::filesystem::path& versions);

 private:
  struct Entry {
    std::string parent;  // the "versions" folder
    std::uint64_t walk = 0;  // the last walk that saw the folder
    VersionFileStamps versions;
    utils::FileStamp record_file;
    Instance record;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t walk_ = 0;
};

// The application's memo, registered on first use.
UnifyMemo& unify_memo(const shell::AppHandle& app);

}  // namespace olvex::instance::helpers
