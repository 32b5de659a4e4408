#pragma once
// Line differences between two texts at three levels: changes that turn a base list into
// another (for the three-way merge), edits with ranges on both sides (for ignored regions),
// and display hunks with context and line numbers. Lines compare as exact bytes.
//
// The longest-common-subsequence table is the only large allocation; past kDiffTableCellLimit
// cells the changes (and so the merge) degrade to one coarse change between the common prefix
// and suffix, so no input costs more than 32 MB. Edits and display hunks of such long lists come
// from the O(ND) shortest-edit search instead while its trace stays within the same number of
// cells, and only past that from the coarse change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/ignore_records.hpp"

namespace olvex::instance::modpack_update {

// Base lines start..end (end excluded) become `lines`. Lists are sorted and each change starts
// after the previous one ends.
struct LineChange {
  std::vector<std::string> lines;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

// Old lines old_start..old_end are replaced by new lines new_start..new_end (0-based, end
// excluded).
struct LineEdit {
  std::uint64_t old_start = 0;
  std::uint64_t old_end = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_end = 0;
  friend bool operator==(const LineEdit&, const LineEdit&) = default;
};

inline constexpr std::uint64_t kDiffTableCellLimit = 4'000'000;

// Whether base × other lines get the table: (n+1)·(m+1) within the limit, without overflow.
bool diff_uses_table(std::size_t n, std::size_t m) noexcept;

// Lines end at LF, a CR right before it going with it; a final LF starts no empty line; a lone
// CR stays inside its line.
std::vector<std::string> split_lines(std::string_view text);
// The same lines as views into `text`, for a caller that keeps the text.
std::vector<std::string_view> split_line_views(std::string_view text);

// Changes that turn `base` into `other`, minimal under the cell limit. Where several answers
// are minimal, the other side's line is inserted before a base line is given up.
std::vector<LineChange> diff_lines(const std::vector<std::string>& base, const std::vector<std::string>& other);

// The same on the lists with their common prefix and suffix trimmed first, as ranges on both
// sides.
std::vector<LineEdit> line_edits(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines);

using HideEdit = std::function<bool(const LineEdit&)>;

// Display hunks with three lines of context; edits at most six unchanged lines apart share a
// hunk. A hidden edit shows nowhere, not even as context, and always separates its neighbours.
std::vector<DiffHunk> diff_hunks(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                                 const HideEdit& hide);
// The same over lines that are views into texts the caller keeps: a large file's lines are not
// copied but for the hunks' own lines.
std::vector<DiffHunk> diff_line_view_hunks(const std::vector<std::string_view>& old_lines,
                                           const std::vector<std::string_view>& new_lines, const HideEdit& hide);

}  // namespace olvex::instance::modpack_update
