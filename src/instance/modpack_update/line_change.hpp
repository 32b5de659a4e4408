#pragma once
// One change of a list of base lines: the lines from `start` to `end` (end excluded) are
// replaced by `lines`. A pure insertion has start == end; a pure deletion has no lines.

#include <cstddef>
#include <string>
#include <vector>

namespace olvex::instance::modpack_update {

struct LineChange {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

}  // namespace olvex::instance::modpack_update
