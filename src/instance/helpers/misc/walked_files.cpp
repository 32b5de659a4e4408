/*
 * Pairs each listed path with what was seen of it and answers lookups by path: a list in byte
 * order is searched by halving, any other through a hash table filled once in the constructor.
 */
#include "instance/helpers/misc/walked_files.hpp"

#include <algorithm>
#include <utility>

namespace olvex::instance::helpers::misc {

WalkedFiles::WalkedFiles(std::vector<std::string> paths, std::vector<std::optional<WalkedMeta>> metas)
    : paths_(std::move(paths)), metas_(std::move(metas)) {
  // Makes both lists equally long, so an index into the paths is valid in the metas too.
  metas_.resize(paths_.size());
  sorted_ = std::is_sorted(paths_.begin(), paths_.end());
  if (sorted_) return;
  by_path_.reserve(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    // Paths without a meta get no entry, so find may dereference whatever the table leads to.
    if (metas_[i]) by_path_.emplace(paths_[i], i);
  }
}

const WalkedMeta* WalkedFiles::find(std::string_view relative) const {
  if (sorted_) {
    // The first of equal paths that was seen as a regular file, as the table keeps it.
    auto at = std::lower_bound(paths_.begin(), paths_.end(), relative,
                               [](const std::string& path, std::string_view wanted) { return path < wanted; });
    for (; at != paths_.end() && *at == relative; ++at) {
      const auto& meta = metas_[static_cast<std::size_t>(at - paths_.begin())];
      if (meta) return &*meta;
    }
    return nullptr;
  }
  const auto found = by_path_.find(relative);
  return found == by_path_.end() ? nullptr : &*metas_[found->second];
}

}  // namespace olvex::instance::helpers::misc
