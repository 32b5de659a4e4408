#pragma once
// Whole-file three-way merges of text files: line normalisation, the well-formedness check of
// the file's kind before and after merging, and the line ending of the player's copy. Used by
// the planner for conflicting text files, and at apply time to resolve the conflict regions by
// the player's per-region answers. No I/O.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/plan/prepared_update.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

enum class LineEnding { Crlf, Lf };

// UTF-8, or none; CRLF and then lone CR become LF; lines at LF, no empty line after a final
// LF. A byte order mark stays the first character of the first line.
std::optional<std::vector<std::string>> split_normalized_lines(std::string_view bytes);

// As split_normalized_lines, and none as well when the text (before normalising) is not well
// formed for the path's kind.
std::optional<std::vector<std::string>> split_valid_lines(std::string_view path, std::string_view bytes);

// CRLF when at least half the LF bytes end a CRLF pair, so a text without any LF gets CRLF.
LineEnding detect_line_ending(std::string_view bytes) noexcept;

struct TextMerged {
  // Ends with exactly one line ending, that of the local copy.
  std::string text;
  friend bool operator==(const TextMerged&, const TextMerged&) = default;
};
struct TextConflicted {
  // Base lines kept in every conflict region.
  std::vector<std::string> lines;
  // In base order.
  std::vector<MergeConflict> conflicts;
  friend bool operator==(const TextConflicted&, const TextConflicted&) = default;
};
// An input is not UTF-8 or not well formed for its kind.
struct TextUnmergeable {
  friend bool operator==(const TextUnmergeable&, const TextUnmergeable&) = default;
};
// A clean merge whose result is not well formed.
struct TextMergedInvalid {
  friend bool operator==(const TextMergedInvalid&, const TextMergedInvalid&) = default;
};
using MergeOutcome = std::variant<TextMerged, TextConflicted, TextUnmergeable, TextMergedInvalid>;

MergeOutcome merge_texts(std::string_view path, std::string_view base, std::string_view local, std::string_view remote);

// The three texts of a conflicting text file as they were read, unnormalised.
struct ConflictTexts {
  std::string base;
  std::string local;
  std::string remote;
  friend bool operator==(const ConflictTexts&, const ConflictTexts&) = default;
};

// What the apply-time merge reads of a completed plan.
struct ConfigMergeInputs {
  const std::map<std::string, std::string>& texts_to_write;
  const std::vector<Conflict>& conflicts;
  const std::map<std::string, ConflictTexts>& conflict_texts;
  const PreparedTexts& prepared_texts;
};

// The texts the apply step writes: the plan's texts, a kept-local file without regions from its
// prepared text, and every file with regions merged again with each region resolved by its
// "<path>#<index>" answer (absent: take the remote side). Such a file's whole-file answer is set
// to take-remote, since it is replaced by that merge, and a merge that only reproduces the
// release's text is written as the release's exact bytes. MODPACK_UPDATE_MERGE_INVALID when a
// text of such a file is not UTF-8 or not well formed, or its merge is not well formed; the
// answers already set stay set then.
utils::Result<std::map<std::string, std::string>, InstanceError> merge_config_text(const ConfigMergeInputs& plan,
                                                                                  modpack_update::ResolutionMap& choices);

}  // namespace olvex::instance::modpack_update
