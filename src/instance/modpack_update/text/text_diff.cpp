/*
 * Turns two lists of lines into changes, edits and display hunks. Lines are interned to integers,
 * then compared through a longest-common-subsequence table or, for long lists in line_edits_of, a
 * furthest-reaching search. line_edits_of cuts off the equal ends, diffs the middles and shifts
 * the results back by the prefix length; diff_hunks_of groups those edits and copies the lines to
 * show. Positions are 0-based with the end excluded until the hunks number them from 1. The
 * templates serve owned strings and views alike, and no state outlives a call.
 */
#include "instance/modpack_update/text/text_diff.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <functional>

namespace olvex::instance::modpack_update {
namespace {

using Lines = std::vector<std::string>;
// The lines of a text as its own strings or as views into it: the algorithms take both.
template <class Line>
using LineSpan = std::span<const Line>;

struct Trim {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

template <class Line>
Trim common_ends(LineSpan<Line> a, LineSpan<Line> b) {
  Trim t;
  // The suffix may use just what the prefix left of the shorter list, so the two never overlap and
  // sizes minus both cannot go below zero. For [a, a] against [a, a, a] the prefix takes 2 and the
  // suffix 0.
  const std::size_t limit = std::min(a.size(), b.size());
  while (t.prefix < limit && a[t.prefix] == b[t.prefix]) ++t.prefix;
  while (t.suffix < limit - t.prefix && a[a.size() - 1 - t.suffix] == b[b.size() - 1 - t.suffix]) ++t.suffix;
  return t;
}

template <class Line>
std::vector<LineChange> coarse_change(LineSpan<Line> base, LineSpan<Line> other) {
  const Trim t = common_ends(base, other);
  if (t.prefix + t.suffix == base.size() && t.prefix + t.suffix == other.size()) return {};
  LineChange change;
  change.lines.assign(other.begin() + static_cast<std::ptrdiff_t>(t.prefix),
                      other.end() - static_cast<std::ptrdiff_t>(t.suffix));
  change.start = t.prefix;
  change.end = base.size() - t.suffix;
  return {std::move(change)};
}

// Lines as small numbers, so the table's inner loop compares integers instead of strings. The
// ids come from a flat table probed in place: a large file's lines cost no node each.
class LineIds {
 public:
  // `lines` is an upper bound on the distinct lines to come. The capacity is a power of two, so a
  // mask can replace the modulo, and at least twice the bound, so id_of's probe meets an empty
  // slot: 10 lines need 22, which becomes 32 slots.
  explicit LineIds(std::size_t lines) {
    std::size_t capacity = 16;
    while (capacity < 2 * lines + 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    first_.reserve(lines);
  }

  // Ids count up from 0 in the order lines are first seen. The table keeps views, so the lines
  // have to outlive it.
  std::uint32_t id_of(std::string_view line) {
    const std::size_t hash = std::hash<std::string_view>{}(line);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.id_plus_one == 0) {
        first_.push_back(line);
        slot = Slot{static_cast<std::uint32_t>(first_.size()), tag};
        return slot.id_plus_one - 1;
      }
      if (slot.tag == tag && first_[slot.id_plus_one - 1] == line) return slot.id_plus_one - 1;
    }
  }

 private:
  struct Slot {
    std::uint32_t id_plus_one = 0;  // 0: empty
    std::uint32_t tag = 0;          // the hash's high half, to skip most comparisons
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  // The first line of each id.
  std::vector<std::string_view> first_;
};

// One table numbers both lists, so equal numbers mean equal lines across them too.
template <class Line>
void intern(LineSpan<Line> base, LineSpan<Line> other, std::vector<std::uint32_t>& a, std::vector<std::uint32_t>& b) {
  LineIds ids(base.size() + other.size());
  a.reserve(base.size());
  b.reserve(other.size());
  for (const Line& line : base) a.push_back(ids.id_of(line));
  for (const Line& line : other) b.push_back(ids.id_of(line));
}

// Adds one step in base order: an insertion when start equals end, a deletion when `line` is null.
// A step that begins where the last change ends is merged into it, so inserting x at 2 and then
// deleting 2..3 becomes one change 2..3 with [x].
template <class Line>
void fold(std::vector<LineChange>& result, std::uint64_t start, std::uint64_t end, const Line* line) {
  if (!result.empty() && result.back().end == start) {
    result.back().end = end;
    if (line != nullptr) result.back().lines.emplace_back(*line);
    return;
  }
  if (start == end && line == nullptr) return;
  LineChange change;
  change.start = start;
  change.end = end;
  if (line != nullptr) change.lines.emplace_back(*line);
  result.push_back(std::move(change));
}

// The shortest edit script of two interned lists by the O(ND) search, as edits with ranges on
// both sides (offset by `at`), for lists too long for the table. Its trace keeps (D+1)² cells;
// none when the script needs more than the table's cell limit, so no input costs more than the
// table would.
std::optional<std::vector<LineEdit>> shortest_edits(const std::vector<std::uint32_t>& a,
                                                    const std::vector<std::uint32_t>& b, std::uint64_t at) {
  const std::int64_t n = static_cast<std::int64_t>(a.size());
  const std::int64_t m = static_cast<std::int64_t>(b.size());
  const std::int64_t max = n + m;
  // Indexed by diagonal k = x - y, from -max-1 to max+1, hence the offset. Step 0 reads the zero
  // at diagonal 1, which starts the search at x = 0, y = 0.
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * max + 3), 0);
  const std::int64_t offset = max + 1;
  // trace[d] holds the furthest x of diagonals -d..d after step d.
  std::vector<std::vector<std::int64_t>> trace;
  std::uint64_t cells = 0;
  std::int64_t found = -1;
  for (std::int64_t d = 0; d <= max && found < 0; ++d) {
    // The sum of 2d+1 up to d is (d+1)², so step 1999 brings it to exactly 4,000,000 and still
    // runs, while a script of 2000 edits is given up.
    cells += static_cast<std::uint64_t>(2 * d + 1);
    if (cells > kDiffTableCellLimit) return std::nullopt;
    // After d steps k has the parity of d, so the neighbours k-1 and k+1 still hold the results of
    // step d-1 while this step writes.
    for (std::int64_t k = -d; k <= d; k += 2) {
      // Reaching k from k+1 inserts a new line and keeps x; reaching it from k-1 deletes an old
      // line and adds 1 to x. The neighbour further along wins, and a tie goes to the deletion.
      std::int64_t x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                      : v[offset + k - 1] + 1;
      std::int64_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
  }
  // Walk back from the end; each step is one insertion or deletion followed by a snake.
  struct Step {
    bool insert;
    std::int64_t x;  // the old position the step happens at
    std::int64_t y;  // the new position
  };
  std::vector<Step> steps;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = found; d > 0; --d) {
    const std::vector<std::int64_t>& before = trace[static_cast<std::size_t>(d - 1)];
    const auto at_k = [&](std::int64_t k) { return before[static_cast<std::size_t>(k + d - 1)]; };
    const std::int64_t k = x - y;
    // The same test as in the forward search, on the values it saw then, so the walk retraces the
    // path that was found.
    const bool insert = k == -d || (k != d && at_k(k - 1) < at_k(k + 1));
    const std::int64_t prev_k = insert ? k + 1 : k - 1;
    const std::int64_t prev_x = at_k(prev_k);
    const std::int64_t prev_y = prev_x - prev_k;
    steps.push_back({insert, prev_x, prev_y});
    x = prev_x;
    y = prev_y;
  }
  std::vector<LineEdit> edits;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const std::uint64_t old_at = at + static_cast<std::uint64_t>(step->x);
    const std::uint64_t new_at = at + static_cast<std::uint64_t>(step->y);
    const std::uint64_t old_end = old_at + (step->insert ? 0 : 1);
    const std::uint64_t new_end = new_at + (step->insert ? 1 : 0);
    // Steps with no equal line between them touch on both sides and become one edit: deleting at
    // (1, 1) and then inserting at (2, 1) gives old 1..2, new 1..2.
    if (!edits.empty() && edits.back().old_end == old_at && edits.back().new_end == new_at) {
      edits.back().old_end = old_end;
      edits.back().new_end = new_end;
    } else {
      edits.push_back({old_at, old_end, new_at, new_end});
    }
  }
  return edits;
}

// Cell (i, j) of the table holds the length of the longest common subsequence of base from i on
// and other from j on. It is filled from the last row up, then walked forward from (0, 0),
// advancing the side that loses no common line.
template <class Line>
std::vector<LineChange> diff_lines_of(LineSpan<Line> base, LineSpan<Line> other) {
  const std::size_t n = base.size();
  const std::size_t m = other.size();
  if (!diff_uses_table(n, m)) return coarse_change(base, other);
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
  intern(base, other, a, b);
  const std::size_t width = m + 1;
  // Left uninitialised but for the last row and column, which the fill reads before writing.
  const std::unique_ptr<std::uint64_t[]> table(new std::uint64_t[(n + 1) * width]);
  std::fill_n(table.get() + n * width, width, 0);
  for (std::size_t i = n; i-- > 0;) {
    std::uint64_t* row = table.get() + i * width;
    const std::uint64_t* below = row + width;
    const std::uint32_t line = a[i];
    row[m] = 0;
    for (std::size_t j = m; j-- > 0;) {
      row[j] = line == b[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
    }
  }
  auto at = [&](std::size_t i, std::size_t j) { return table[i * width + j]; };
  std::vector<LineChange> result;
  std::size_t i = 0;
  std::size_t j = 0;
  // The end tests come before the table reads, as j + 1 or i + 1 would otherwise leave the table.
  // For base [A, B] and other [B, A] both neighbours of (0, 0) hold 1: the tie inserts B, A
  // matches, and the base's B is deleted.
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j == m) {
      fold<Line>(result, i, i + 1, nullptr);
      ++i;
    } else if (i == n || at(i, j + 1) >= at(i + 1, j)) {
      fold(result, i, i, &other[j]);
      ++j;
    } else {
      fold<Line>(result, i, i + 1, nullptr);
      ++i;
    }
  }
  return result;
}

template <class Line>
std::vector<LineEdit> line_edits_of(LineSpan<Line> old_lines, LineSpan<Line> new_lines) {
  const Trim t = common_ends(old_lines, new_lines);
  if (t.prefix + t.suffix == old_lines.size() && t.prefix + t.suffix == new_lines.size()) return {};
  // The middles are views of the lists, not copies: a large file's lines are not copied again.
  const auto middle = [&](LineSpan<Line> lines) { return lines.subspan(t.prefix, lines.size() - t.prefix - t.suffix); };
  const LineSpan<Line> old_middle = middle(old_lines);
  const LineSpan<Line> new_middle = middle(new_lines);
  // Too long for the table: the shortest script when it stays within the same memory, so that a
  // large config with a few scattered edits shows those edits, not one change across them.
  if (!diff_uses_table(old_middle.size(), new_middle.size())) {
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    intern(old_middle, new_middle, a, b);
    // The common prefix stands before both sides alike.
    if (auto shortest = shortest_edits(a, b, t.prefix)) return std::move(*shortest);
  }
  const std::vector<LineChange> changes = diff_lines_of(old_middle, new_middle);
  std::vector<LineEdit> edits;
  edits.reserve(changes.size());
  // New lines minus old lines over the changes so far; deletions can make it negative. With prefix
  // 10, changing 2..4 to one line gives old 12..14, new 12..13 and delta -1, so an insertion at 7
  // lands at old 17, new 16.
  std::int64_t delta = 0;
  for (const LineChange& change : changes) {
    LineEdit edit;
    edit.old_start = change.start + t.prefix;
    edit.old_end = change.end + t.prefix;
    edit.new_start = static_cast<std::uint64_t>(static_cast<std::int64_t>(edit.old_start) + delta);
    edit.new_end = edit.new_start + change.lines.size();
    delta += static_cast<std::int64_t>(change.lines.size()) - static_cast<std::int64_t>(change.end - change.start);
    edits.push_back(edit);
  }
  return edits;
}


template <class Line>
std::vector<DiffHunk> diff_hunks_of(LineSpan<Line> old_lines, LineSpan<Line> new_lines, const HideEdit& hide) {
  const std::vector<LineEdit> edits = line_edits_of(old_lines, new_lines);
  std::vector<bool> shown(edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) shown[i] = !(hide && hide(edits[i]));

  // Groups as [first, last] indices into `edits`.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  // Edits join when the context after one and before the next leaves nothing between them: a gap
  // of 6 lines joins, 7 starts a new group. A hidden edit in between breaks the group, however
  // small the gap.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!shown[i]) continue;
    if (i > 0 && shown[i - 1] && !groups.empty() && groups.back().second == i - 1 &&
        edits[i].old_start - edits[i - 1].old_end <= 6) {
      groups.back().second = i;
    } else {
      groups.emplace_back(i, i);
    }
  }

  std::vector<DiffHunk> hunks;
  hunks.reserve(groups.size());
  for (const auto& [f, l] : groups) {
    const LineEdit& first = edits[f];
    const LineEdit& last = edits[l];
    const std::uint64_t h0 =
        std::max<std::uint64_t>(first.old_start >= 3 ? first.old_start - 3 : 0, f > 0 ? edits[f - 1].old_end : 0);
    const std::uint64_t g0 = first.new_start - (first.old_start - h0);
    const std::uint64_t h1 = std::min<std::uint64_t>(
        last.old_end + 3, l + 1 < edits.size() ? edits[l + 1].old_start : old_lines.size());
    DiffHunk hunk;
    std::uint64_t k = h0;
    std::uint64_t q = g0;
    auto context_to = [&](std::uint64_t until) {
      for (; k < until; ++k, ++q) hunk.lines.push_back({DiffLineKind::Context, k + 1, q + 1, std::string(old_lines[k]), std::nullopt});
    };
    for (std::size_t index = f; index <= l; ++index) {
      const LineEdit& edit = edits[index];
      const std::uint64_t e = index - f;
      context_to(edit.old_start);
      hunk.edits.push_back(Region{edit.old_start, edit.old_end});
      for (std::uint64_t x = edit.old_start; x < edit.old_end; ++x)
        hunk.lines.push_back({DiffLineKind::Delete, x + 1, std::nullopt, std::string(old_lines[x]), e});
      for (std::uint64_t y = edit.new_start; y < edit.new_end; ++y)
        hunk.lines.push_back({DiffLineKind::Add, std::nullopt, y + 1, std::string(new_lines[y]), e});
      k = edit.old_end;
      q = edit.new_end;
    }
    context_to(h1);
    hunk.old_lines = h1 - h0;
    hunk.new_lines = q - g0;
    // Numbered from 1, but a side without lines keeps the 0-based position, which is the number of
    // the line before it: two lines added to an empty file give old start 0 and new start 1.
    hunk.old_start = hunk.old_lines > 0 ? h0 + 1 : h0;
    hunk.new_start = hunk.new_lines > 0 ? g0 + 1 : g0;
    hunks.push_back(std::move(hunk));
  }
  return hunks;
}

}  // namespace

bool diff_uses_table(std::size_t n, std::size_t m) noexcept {
  if (n == SIZE_MAX || m == SIZE_MAX) return false;
  // At n = m = 1999 the product is exactly 4,000,000 and the table is used; 1999 by 2000 gives
  // 4,002,000 and is not. Two lengths of SIZE_MAX would overflow even 128 bits, hence the test
  // above.
  const unsigned __int128 cells = (static_cast<unsigned __int128>(n) + 1) * (static_cast<unsigned __int128>(m) + 1);
  return cells <= kDiffTableCellLimit;
}

std::vector<std::string> split_lines(std::string_view text) {
  const std::vector<std::string_view> views = split_line_views(text);
  return Lines(views.begin(), views.end());
}

// "a\r\nb\n" gives a and b, "\n" gives one empty line, and an empty text gives no lines.
std::vector<std::string_view> split_line_views(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      break;
    }
    std::size_t end = lf;
    // The test against `from` keeps an empty first line from reading before the text.
    if (end > from && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(from, end - from));
    from = lf + 1;
  }
  return lines;
}

// Works on the whole lists, so two lists of 5000 lines with two distant differences give one
// change spanning both, where line_edits can report two edits.
std::vector<LineChange> diff_lines(const Lines& base, const Lines& other) {
  return diff_lines_of<std::string>(base, other);
}

std::vector<LineEdit> line_edits(const Lines& old_lines, const Lines& new_lines) {
  return line_edits_of<std::string>(old_lines, new_lines);
}

std::vector<DiffHunk> diff_hunks(const Lines& old_lines, const Lines& new_lines, const HideEdit& hide) {
  return diff_hunks_of<std::string>(old_lines, new_lines, hide);
}

std::vector<DiffHunk> diff_line_view_hunks(const std::vector<std::string_view>& old_lines,
                                           const std::vector<std::string_view>& new_lines, const HideEdit& hide) {
  return diff_hunks_of<std::string_view>(old_lines, new_lines, hide);
}

}  // namespace olvex::instance::modpack_update
