/*
 * Builds the comparison key in two steps, separators first, then case; the result is for
 * comparing, not opening files.
 */
#include "instance/helpers/modpack/path_key.hpp"

#include <algorithm>

#include "utils/full_lowercase.hpp"

namespace olvex::instance::helpers::modpack {

std::string path_key(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return "path:" + utils::full_lowercase(slashed);
}

}  // namespace olvex::instance::helpers::modpack
