/*
 * Merges three versions of a text file line by line and writes the result with the line breaks of
 * the local copy. merge_texts makes the first attempt and returns a text, a set of conflicts or
 * the reason there is neither. merge_config_text splits the raw texts into regions again once
 * answers exist, takes one side of each disputed region and changes the caller's answer map along
 * the way. Both compare lines after all breaks have become LF, so CRLF against LF is no difference
 * between two sides.
 */
#include "instance/modpack_update/plan/config_merge.hpp"

#include <algorithm>

#include "instance/modpack_update/plan/file_choices.hpp"
#include "instance/modpack_update/plan/merge.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "instance/modpack_update/text/well_formed_text.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update {

namespace {

using Lines = std::vector<std::string>;

// Works in one pass: a CR becomes LF and swallows an LF right after it, so "a\r\nb\rc" gives
// "a\nb\nc" and a CRLF pair does not turn into two breaks.
std::string normalized_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Puts breaks between lines only; final_break adds the closing one. With no lines and final_break
// set, the result is a single LF, not an empty text.
std::string joined(const Lines& lines, bool final_break) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  if (final_break) out.push_back('\n');
  return out;
}

// Expects breaks that are LF alone. A CRLF pair in the input would come out as CR CR LF, so this
// runs last, on text built by joined.
std::string with_ending(const std::string& lf_text, LineEnding ending) {
  if (ending == LineEnding::Lf) return lf_text;
  std::string out;
  out.reserve(lf_text.size() + lf_text.size() / 16);
  for (const char c : lf_text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void sort_changes(std::vector<LineChange>& changes) {
  std::stable_sort(changes.begin(), changes.end(), [](const LineChange& a, const LineChange& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
}

template <class It>
void take(std::vector<LineChange>& into, It begin, It end) {
  into.insert(into.end(), begin, end);
}

}  // namespace

std::optional<Lines> split_normalized_lines(std::string_view bytes) {
  if (!utils::is_valid_utf8(bytes)) return std::nullopt;
  return split_lines(normalized_breaks(bytes));
}

std::optional<Lines> split_valid_lines(std::string_view path, std::string_view bytes) {
  if (!utils::is_valid_utf8(bytes)) return std::nullopt;
  if (!is_well_formed_text(path, bytes)) return std::nullopt;
  return split_lines(normalized_breaks(bytes));
}

LineEnding detect_line_ending(std::string_view bytes) noexcept {
  std::uint64_t pairs = 0;
  std::uint64_t feeds = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    ++feeds;
    if (i > 0 && bytes[i - 1] == '\r') ++pairs;
  }
  // Doubling avoids a fraction: 1 pair among 2 feeds gives 2 >= 2 and CRLF, 1 pair among 3 gives 2
  // >= 3 and LF.
  return 2 * pairs >= feeds ? LineEnding::Crlf : LineEnding::Lf;
}

MergeOutcome merge_texts(std::string_view path, std::string_view base, std::string_view local, std::string_view remote) {
  const auto base_lines = split_normalized_lines(base);
  const auto local_lines = split_normalized_lines(local);
  const auto remote_lines = split_normalized_lines(remote);
  if (!base_lines || !local_lines || !remote_lines) return TextUnmergeable{};
  // The form check sees the normalised lines without a final break, whereas split_valid_lines
  // checks the bytes as they came.
  for (const Lines* lines : {&*base_lines, &*local_lines, &*remote_lines}) {
    if (!is_well_formed_text(path, joined(*lines, false))) return TextUnmergeable{};
  }
  MergeResult merged = merge_lines(*base_lines, *local_lines, *remote_lines);
  // Conflicts return before the result is checked for form, because the disputed regions still
  // hold base lines and the text is not final.
  if (!merged.conflicts.empty()) return TextConflicted{std::move(merged.lines), std::move(merged.conflicts)};
  const std::string text = joined(merged.lines, true);
  if (!is_well_formed_text(path, text)) return TextMergedInvalid{};
  return TextMerged{with_ending(text, detect_line_ending(local))};
}

utils::Result<std::map<std::string, std::string>, InstanceError> merge_config_text(const ConfigMergeInputs& plan,
                                                                                  modpack_update::ResolutionMap& choices) {
  // Starts from a copy of the planned texts; the loops below add to it or replace entries of the
  // same path.
  std::map<std::string, std::string> result = plan.texts_to_write;
  for (const Conflict& conflict : plan.conflicts) {
    // Conflicts with hunks are left to the second loop, which merges them region by region.
    if (!conflict.hunks.empty()) continue;
    const auto choice = choices.find(conflict.path);
    if (choice == choices.end() || choice->second != ConflictResolution::KeepLocal) continue;
    if (const auto prepared = plan.prepared_texts.find(conflict.path); prepared != plan.prepared_texts.end()) {
      result[conflict.path] = prepared->second;
    }
  }
  if (plan.conflicts.empty()) return result;

  for (const auto& [path, texts] : plan.conflict_texts) {
    const auto conflict = std::find_if(plan.conflicts.begin(), plan.conflicts.end(),
                                       [&](const Conflict& c) { return c.path == path; });
    if (conflict == plan.conflicts.end() || conflict->hunks.empty()) continue;
    const std::size_t regions_shown = conflict->hunks.size();
    // One flag per region of the conflict, read from the "<path>#<index>" answers; an unanswered
    // region counts as take-remote.
    std::vector<bool> take_remote(regions_shown);
    for (std::size_t i = 0; i < regions_shown; ++i) {
      take_remote[i] = modpack_update::resolution_for_hunk(choices, path, i) == ConflictResolution::TakeRemote;
    }
    // The file is replaced by this merge, so only its region answers count.
    choices[path] = ConflictResolution::TakeRemote;

    const auto base = split_valid_lines(path, texts.base);
    const auto local = split_valid_lines(path, texts.local);
    const auto remote = split_valid_lines(path, texts.remote);
    if (!base || !local || !remote) return utils::fail(InstanceError::ModpackUpdateMergeInvalid);

    std::vector<LineChange> taken;
    std::size_t counter = 0;
    for (const MergeRegion& region : merge3_lines(*base, *local, *remote)) {
      // These three cases match those of merge_lines, so the regions that reach the last branch
      // are the ones it reports as conflicts, in the same order. Regions settled by the first two
      // do not advance the counter.
      if (region.local_changes.empty()) {
        take(taken, region.remote_changes.begin(), region.remote_changes.end());
      } else if (region.remote_changes.empty() || region.local_changes == region.remote_changes) {
        take(taken, region.local_changes.begin(), region.local_changes.end());
      } else {
        // The same texts give the same regions, so the counter is the index the player saw.
        const bool remote_side = counter < regions_shown && take_remote[counter];
        // An index past the regions shown has no answer and falls to the local side: with 2
        // regions shown, index 2 takes local.
        const auto& side = remote_side ? region.remote_changes : region.local_changes;
        take(taken, side.begin(), side.end());
        ++counter;
      }
    }
    // assemble_merge needs ascending changes that do not overlap. Each region contributes the
    // changes of one side only, so sorting is enough.
    sort_changes(taken);
    const std::string text = joined(assemble_merge(*base, taken), true);
    if (!is_well_formed_text(path, text)) return utils::fail(InstanceError::ModpackUpdateMergeInvalid);
    std::string written = with_ending(text, detect_line_ending(texts.local));
    // When both normalised forms exist and are equal, the remote bytes are written as they are, so
    // the file keeps the release's line breaks instead of the local ones.
    const auto merged_form = normalize_text(path, written);
    const auto remote_form = normalize_text(path, texts.remote);
    if (merged_form && remote_form && *merged_form == *remote_form) written = texts.remote;
    result[path] = std::move(written);
  }
  return result;
}

}  // namespace olvex::instance::modpack_update
