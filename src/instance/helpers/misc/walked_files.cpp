#include "instance/helpers/misc/walked_files.hpp"

#include <utility>

namespace olvex::instance::helpers::misc {

WalkedFiles::WalkedFiles(std::vector<std::string> paths, std::vector<std::optional<WalkedMeta>> metas)
    : paths_(std::move(paths)), metas_(std::move(metas)) {
  metas_.resize(paths_.size());
  by_path_.reserve(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (metas_[i]) by_path_.emplace(paths_[i], i);
  }
}

const WalkedMeta* WalkedFiles::find(std::string_view relative) const {
  const auto found = by_path_.find(relative);
  return found == by_path_.end() ? nullptr : &*metas_[found->second];
}

}  // namespace olvex::instance::helpers::misc
