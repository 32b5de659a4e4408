#pragma once
// What one look at each listed file of an instance told: its size and last-write time, for the
// scans that follow a listing, so that they need not look at each file again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olvex::instance::helpers::misc {

struct WalkedMeta {
  std::uint64_t size = 0;
  // Nanoseconds since the epoch, as the file system reported them.
  std::int64_t modified = 0;
};

// The listed paths (relative to the instance folder, "/"-separated) with what was read of each.
// Holds the paths itself; its index points into them, so it moves but is never copied.
class WalkedFiles {
 public:
  WalkedFiles() = default;
  // `metas[i]` belongs to `paths[i]`; none for a file that was gone or no regular file by then.
  WalkedFiles(std::vector<std::string> paths, std::vector<std::optional<WalkedMeta>> metas);
  WalkedFiles(WalkedFiles&&) noexcept = default;
  WalkedFiles& operator=(WalkedFiles&&) noexcept = default;
  WalkedFiles(const WalkedFiles&) = delete;
  WalkedFiles& operator=(const WalkedFiles&) = delete;

  const std::vector<std::string>& paths() const noexcept { return paths_; }
  // A regular file of that size and time when it was looked at; null for a path it lacks, which
  // the caller looks at itself.
  const WalkedMeta* find(std::string_view relative) const;
  // The same for `paths()[place]`.
  const WalkedMeta* at(std::size_t place) const noexcept {
    return place < metas_.size() && metas_[place] ? &*metas_[place] : nullptr;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<std::optional<WalkedMeta>> metas_;
  // Paths in byte order (a listing's) are searched as they are; others through this table.
  bool sorted_ = false;
  std::unordered_map<std::string_view, std::size_t> by_path_;
};

}  // namespace olvex::instance::helpers::misc
